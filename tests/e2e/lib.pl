# The Perl half of the end-to-end harness (lib.sh): trace parsing, process
# lookup and the screenshot watcher. Perl (perl-base) is on every Debian
# system. Usage: perl lib.pl COMMAND ARGS...
use strict;
use warnings;

my %ESC = (n => "\n", r => "\r", t => "\t");

# Wine's debugstr_an: \n \r \t \" \\ and \xNN for other bytes.
sub dec_a {
    my ($s) = @_;
    $s =~ s{\\(?:x([0-9a-fA-F]{2})|(.))}{defined $1 ? chr(hex $1) : ($ESC{$2} // $2)}gse;
    return $s;
}

# Wine's debugstr_wn: \n \r \t \" \\ and \NNNN (four hex digits, no x).
sub dec_w {
    my ($s) = @_;
    $s =~ s{\\(?:([0-9a-fA-F]{4})|x([0-9a-fA-F]{2})|(.))}
        {defined $1 ? chr(hex $1) : defined $2 ? chr(hex $2) : ($ESC{$3} // $3)}gsex;
    $s =~ s{([\x{D800}-\x{DBFF}])([\x{DC00}-\x{DFFF}])}
        {chr(0x10000 + ((ord($1) - 0xD800) << 10) + (ord($2) - 0xDC00))}gex;
    no warnings;
    utf8::encode($s);
    return $s;
}

# The line form of a decoded string.
sub vis {
    my ($s) = @_;
    $s =~ s/\\/\\\\/g;
    $s =~ s/\r/\\r/g;
    $s =~ s/\n/\\n/g;
    $s =~ s/\t/\\t/g;
    $s =~ s/([\x00-\x1f\x7f-\xff])/sprintf('\\x%02x', ord $1)/ge;
    return $s;
}

sub split_args {
    my ($s) = @_;
    my @a;
    my $cur = '';
    my $inq = 0;
    my $n = length $s;
    return () if $n == 0;
    for (my $i = 0; $i < $n; $i++) {
        my $c = substr($s, $i, 1);
        if ($inq) {
            $cur .= $c;
            if ($c eq '\\' && $i + 1 < $n) { $cur .= substr($s, ++$i, 1); }
            elsif ($c eq '"') { $inq = 0; }
        } elsif ($c eq '"') { $inq = 1; $cur .= $c; }
        elsif ($c eq ',') { push @a, $cur; $cur = ''; }
        else { $cur .= $c; }
    }
    push @a, $cur;
    return @a;
}

# Returns [kind, decoded, line form]; kind s (string) or n (anything else).
sub parse_arg {
    my ($t) = @_;
    if ($t =~ /^[0-9a-fA-F]{8} (L?)"(.*)"(\.\.\.)?$/s) {
        my $d = $1 ? dec_w($2) : dec_a($2);
        my $line = '"' . vis($d) . '"' . (defined $3 ? '...' : '');
        return ['s', $d, $line];
    }
    return ['n', $t, $t];
}

# Splits a trace line: (pid, tid, rest) or ().
sub split_line {
    my ($l) = @_;
    return ($1, $2, $3) if $l =~ /^([0-9a-f]{4,8}):([0-9a-f]{4,8}):(.*)$/;
    return ('0', $1, $2) if $l =~ /^([0-9a-f]{4,8}):((?:Call|Ret |trace:|err:|fixme:|warn:).*)$/;
    return ();
}

sub func_spec {
    my ($spec) = @_;
    return (undef, $spec) unless $spec =~ /^(.*)\.([^.]+)$/;
    return (lc $1, $2);
}

# A parser with state: first pid, exe per pid, pending calls.
sub new_state { return { first => undef, exe => {}, order => [] }; }

sub feed {
    my ($st, $line) = @_;
    my ($pid, $tid, $rest) = split_line($line);
    return undef unless defined $pid;
    if (!defined $st->{first}) { $st->{first} = $pid; }
    if (!exists $st->{seen}{$pid}) { $st->{seen}{$pid} = 1; push @{$st->{order}}, $pid; }
    if ($rest =~ /^trace:loaddll:\S+ Loaded L"(.*)" at / && !exists $st->{exe}{$pid}) {
        $st->{exe}{$pid} = dec_w($1);
        return { type => 'load', pid => $pid, tid => $tid };
    }
    if ($rest =~ /^Call ([A-Za-z0-9_.\-]+)\.([^.(\s]+)\((.*)\) ret=([0-9a-f]+)$/s) {
        return { type => 'call', pid => $pid, tid => $tid, mod => lc $1, func => $2, args => $3 };
    }
    if ($rest =~ /^Ret  ([A-Za-z0-9_.\-]+)\.([^.(\s]+)\(\) retval=([0-9a-f]+) ret=([0-9a-f]+)$/) {
        return { type => 'ret', pid => $pid, tid => $tid, mod => lc $1, func => $2, retval => $3 };
    }
    return { type => 'other', pid => $pid, tid => $tid, rest => $rest };
}

sub base_lc {
    my ($p) = @_;
    $p =~ s/.*[\\\/]//;
    return lc $p;
}

sub selected {
    my ($st, $which, $pid) = @_;
    my $first = $st->{first} // '';
    return $pid eq $first if $which eq 'main';
    return 1 if $which eq 'all';
    if ($which =~ /^pid:([0-9a-fA-F]+)$/) { return hex($pid) == hex($1); }
    my $exe = $st->{exe}{$pid};
    if ($which eq 'child') {
        return 0 if $pid eq $first;
        return 0 unless defined $exe;
        return $exe !~ /^c:\\windows\\/i;
    }
    if ($which =~ /^(exe|child):(.+)$/) {
        my ($kind, $name) = ($1, lc $2);
        return 0 if $kind eq 'child' && $pid eq $first;
        return defined $exe && base_lc($exe) eq $name;
    }
    die "e2e: unknown process selection '$which'\n";
}

sub func_match {
    my ($ev, $mod, $func) = @_;
    return 0 unless $ev->{func} eq $func;
    return !defined $mod || $ev->{mod} eq $mod;
}

# Collects the selected calls of FUNC: list of {args => [...], ret => ...}.
sub collect {
    my ($path, $spec, $which) = @_;
    my ($mod, $func) = func_spec($spec);
    my $st = new_state();
    my @calls;
    my %pending;
    open(my $fh, '<:raw', $path) or die "e2e: cannot read $path: $!\n";
    while (my $l = <$fh>) {
        $l =~ s/\r?\n$//;
        my $ev = feed($st, $l) or next;
        next unless $ev->{type} eq 'call' || $ev->{type} eq 'ret';
        next unless func_match($ev, $mod, $func);
        next unless selected($st, $which, $ev->{pid});
        my $key = "$ev->{pid}:$ev->{tid}";
        if ($ev->{type} eq 'call') {
            push @calls, { pid => $ev->{pid}, args => [map { parse_arg($_) } split_args($ev->{args})], ret => '?' };
            push @{$pending{$key}}, $#calls;
        } elsif (@{$pending{$key} // []}) {
            $calls[pop @{$pending{$key}}]{ret} = $ev->{retval};
        }
    }
    close $fh;
    return ($st, @calls);
}

sub cmd_calls {
    my ($path, $spec, $which) = @_;
    my (undef, @calls) = collect($path, $spec, $which);
    binmode STDOUT;
    print join("\t", map { $_->[2] } @{$_->{args}}), "\n" for @calls;
}

sub cmd_arg {
    my ($path, $spec, $n, $k, $which) = @_;
    my (undef, @calls) = collect($path, $spec, $which);
    die "e2e: $spec: no call $n (there are " . scalar(@calls) . ")\n" if $n < 1 || $n > @calls;
    my $args = $calls[$n - 1]{args};
    die "e2e: $spec call $n: no argument $k (it has " . scalar(@$args) . ")\n" if $k < 1 || $k > @$args;
    binmode STDOUT;
    print $args->[$k - 1][1];
}

sub cmd_count {
    my ($path, $spec, $which) = @_;
    my (undef, @calls) = collect($path, $spec, $which);
    print scalar(@calls), "\n";
}

sub cmd_rets {
    my ($path, $spec, $which) = @_;
    my (undef, @calls) = collect($path, $spec, $which);
    print "$_->{ret}\n" for @calls;
}

sub cmd_sequence {
    my ($path, $which) = @_;
    my $st = new_state();
    open(my $fh, '<:raw', $path) or die "e2e: cannot read $path: $!\n";
    while (my $l = <$fh>) {
        $l =~ s/\r?\n$//;
        my $ev = feed($st, $l) or next;
        next unless $ev->{type} eq 'call' && selected($st, $which, $ev->{pid});
        print "$ev->{mod}.$ev->{func}\n";
    }
    close $fh;
}

sub cmd_pids {
    my ($path) = @_;
    my $st = new_state();
    open(my $fh, '<:raw', $path) or die "e2e: cannot read $path: $!\n";
    while (my $l = <$fh>) { $l =~ s/\r?\n$//; feed($st, $l); }
    close $fh;
    binmode STDOUT;
    print "$_\t" . ($st->{exe}{$_} // '?') . "\n" for @{$st->{order}};
}

# Crash reports: lines that are not relay calls.
sub cmd_crash {
    my $found = 0;
    for my $path (@_) {
        open(my $fh, '<:raw', $path) or next;
        while (my $l = <$fh>) {
            next if $l =~ /^[0-9a-f]{4,8}:(?:[0-9a-f]{4,8}:)?(?:Call|Ret) /;
            next if $l =~ /^[0-9a-f]{4,8}:(?:[0-9a-f]{4,8}:)?trace:/;
            if ($l =~ /page fault|Unhandled exception|wine: Unhandled|err:seh/) {
                $l =~ s/\r?\n$//;
                print "$path: $l\n";
                $found = 1;
                last;
            }
        }
        close $fh;
    }
    exit($found ? 0 : 1);
}

sub read_file0 {
    my ($p) = @_;
    open(my $fh, '<:raw', $p) or return undef;
    local $/;
    my $d = <$fh>;
    close $fh;
    return $d;
}

sub in_prefix {
    my ($p, $prefix) = @_;
    my $env = read_file0("/proc/$p/environ");
    return defined $env && index("\0$env", "\0WINEPREFIX=$prefix\0") >= 0;
}

my $WINE_LOADER = qr/^(?:wine|wine64|wine-preloader|wine64-preloader|wine-stable|wine-development)$/;
my $WINE_BIN = qr/^(?:wine|wine64|wine-preloader|wine64-preloader|wineserver|wineserver32|wineserver64)$/;
my $WINE_HELPER = qr/^(?:explorer|services|winedevice|plugplay|svchost|rpcss|conhost|winedbg|start|cmd|taskkill|reg|regedit)(?:\.exe)?$/;

sub unix_exe {
    my ($p) = @_;
    my $exe = readlink("/proc/$p/exe") // return '';
    $exe =~ s/ \(deleted\)$//;
    return base_lc($exe);
}

sub zombie {
    my ($p) = @_;
    my $s = read_file0("/proc/$p/stat") // return 1;
    return $s =~ /\)\s+[ZX]\s/;
}

# The Windows exe a Wine process runs, from its command line (Wine rewrites it
# to the Windows command line; before that it is "wine-preloader wine X.exe").
sub proc_exe {
    my ($p) = @_;
    my $cl = read_file0("/proc/$p/cmdline");
    return undef unless defined $cl && length $cl;
    for my $a (split /\0/, $cl) {
        $a =~ s/\s+$//;
        next if $a eq '';
        my $b = base_lc($a);
        next if $b =~ $WINE_LOADER;
        return $b;
    }
    return undef;
}

sub start_time {
    my ($p) = @_;
    my $s = read_file0("/proc/$p/stat") // return 0;
    $s =~ s/^.*\)\s+//s;
    my @f = split /\s+/, $s;
    return $f[19] // 0;
}

# [unix pid, exe name] of the Windows processes of a prefix (not wineserver).
sub wine_procs {
    my ($prefix) = @_;
    my @r;
    opendir(my $d, '/proc') or return ();
    for my $p (grep { /^\d+$/ } readdir $d) {
        next unless in_prefix($p, $prefix);
        next unless unix_exe($p) =~ $WINE_LOADER;
        next if zombie($p);
        my $e = proc_exe($p) // next;
        push @r, [$p, $e];
    }
    closedir $d;
    return @r;
}

sub find_unix_pids {
    my ($prefix, $exe) = @_;
    my @r = map { $_->[0] } grep { $_->[1] eq lc $exe } wine_procs($prefix);
    return sort { start_time($a) <=> start_time($b) || $a <=> $b } @r;
}

sub cmd_unixpids { print "$_\n" for find_unix_pids(@_); }

# Wine's own Unix processes of a prefix (loader, preloader, wineserver).
sub cmd_prefixpids {
    my ($prefix) = @_;
    opendir(my $d, '/proc') or return;
    for my $p (grep { /^\d+$/ } readdir $d) {
        next if $p == $$;
        next unless in_prefix($p, $prefix);
        next unless unix_exe($p) =~ $WINE_BIN;
        print "$p\n";
    }
    closedir $d;
}

sub all_stopped {
    my ($p) = @_;
    opendir(my $d, "/proc/$p/task") or return 1;
    my @t = grep { /^\d+$/ } readdir $d;
    closedir $d;
    for my $t (@t) {
        my $s = read_file0("/proc/$p/task/$t/stat") // next;
        return 0 unless $s =~ /\)\s+[tTZX]\s/;
    }
    return 1;
}

sub nap { select(undef, undef, undef, $_[0]); }

sub write_status {
    my ($path, $text) = @_;
    open(my $fh, '>', "$path.tmp") or die "e2e: $path: $!\n";
    print $fh "$text\n";
    close $fh;
    rename("$path.tmp", $path) or die "e2e: $path: $!\n";
}

sub run_out {
    my (@cmd) = @_;
    open(my $ph, '-|', @cmd) or return '';
    local $/;
    my $o = <$ph> // '';
    close $ph;
    return $o;
}

sub list_windows {
    my ($out) = @_;
    open(my $wf, '>:raw', $out) or return;
    for my $w (split /\n/, run_out('timeout', '5', 'xdotool', 'search', '--onlyvisible', '--name', '.')) {
        next unless $w =~ /^\d+$/;
        my $name = run_out('timeout', '5', 'xdotool', 'getwindowname', $w);
        $name =~ s/\n$//;
        my $g = run_out('timeout', '5', 'xdotool', 'getwindowgeometry', '--shell', $w);
        my %g = $g =~ /^(\w+)=(-?\d+)$/mg;
        next unless defined $g{X};
        print $wf join("\t", $w, $g{X}, $g{Y}, $g{WIDTH}, $g{HEIGHT}, $name), "\n";
    }
    close $wf;
}

# The screenshot watcher: follows the trace file as it grows.
sub cmd_watch {
    my ($trace, $rcfile, $spec, $which, $nth, $out, $status, $mainpid, $prefix, $timeout) = @_;
    my ($mod, $func) = func_spec($spec);
    my $deadline = time + $timeout;
    my $fh;
    until (open($fh, '<:raw', $trace)) {
        if (time > $deadline) { write_status($status, "error: no trace file"); return; }
        nap(0.005);
    }
    my $st = new_state();
    my $buf = '';
    my $count = 0;
    my ($hit, $depth, $upid);
    my @after;
    my $late = 0;
    my $next_lines = sub {
        my @l;
        while (1) {
            my $got = sysread($fh, my $chunk, 65536);
            last unless $got;
            $buf .= $chunk;
        }
        while ($buf =~ s/^([^\n]*)\n//) { push @l, $1; }
        return @l;
    };
    while (!$hit) {
        my $ended = -e $rcfile;
        my @lines = $next_lines->();
        while (@lines) {
            my $ev = feed($st, shift @lines) or next;
            next unless $ev->{type} eq 'call' && func_match($ev, $mod, $func) && selected($st, $which, $ev->{pid});
            next unless ++$count == $nth;
            $hit = $ev;
            @after = @lines;
            last;
        }
        last if $hit;
        if (time > $deadline) { write_status($status, "missed: no call $nth of $spec within ${timeout}s"); return; }
        if ($ended && !@lines) {
            my $alive = 0;
            if ($which ne 'main') {
                $alive = grep { $_->[1] !~ $WINE_HELPER && $_->[0] != $mainpid } wine_procs($prefix);
            }
            if (!$alive) { write_status($status, "missed: the program ended without call $nth of $spec"); return; }
        }
        nap(0.002);
    }
    # Which Unix process is it?
    if ($hit->{pid} eq ($st->{first} // '')) {
        $upid = $mainpid;
    } else {
        my $exe = $st->{exe}{$hit->{pid}};
        my @c = defined $exe ? grep { $_ != $mainpid } find_unix_pids($prefix, base_lc($exe)) : ();
        $upid = $c[-1];
    }
    if (!defined $upid) { write_status($status, "late: Windows pid $hit->{pid} had no Unix process (any more) when $spec was seen"); return; }
    # Never leave the process stopped, whatever happens to the watcher.
    $SIG{TERM} = $SIG{INT} = $SIG{HUP} = sub { kill('CONT', $upid); exit 1; };
    if (!kill('STOP', $upid)) { write_status($status, "late: process $upid was gone when $spec was seen"); return; }
    my $t0 = time;
    until (all_stopped($upid)) {
        if (time > $t0 + 5) { kill('CONT', $upid); write_status($status, "error: process $upid did not stop"); return; }
        nap(0.001);
    }
    # Everything the stopped process wrote is in the file now: has the call returned?
    $depth = 1;
    for my $l (@after, $next_lines->()) {
        my $ev = feed($st, $l) or next;
        next unless $ev->{pid} eq $hit->{pid} && $ev->{tid} eq $hit->{tid};
        next unless ($ev->{type} eq 'call' || $ev->{type} eq 'ret') && func_match($ev, $mod, $func);
        $depth += $ev->{type} eq 'call' ? 1 : -1;
        if ($depth == 0) { $late = 1; last; }
    }
    my $ok = system('timeout', '20', 'import', '-window', 'root', $out) == 0;
    list_windows("$out.windows");
    kill('CONT', $upid);
    if (!$ok) { write_status($status, "error: import failed"); return; }
    write_status($status, $late ? "late: $spec had already returned when the process stopped" : "ok");
}

my $cmd = shift @ARGV // '';
my %cmds = (
    calls => \&cmd_calls, arg => \&cmd_arg, count => \&cmd_count, rets => \&cmd_rets,
    sequence => \&cmd_sequence, pids => \&cmd_pids, crash => \&cmd_crash,
    unixpids => \&cmd_unixpids, prefixpids => \&cmd_prefixpids, watch => \&cmd_watch,
);
my $f = $cmds{$cmd} or die "e2e: unknown command '$cmd'\n";
$f->(@ARGV);
