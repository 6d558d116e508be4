// sfxpack.exe expands wildcards in its arguments as Windows programs do
// ("sfxpack pack -o a.exe *.txt"): the C runtime's start-up code expands
// them before main when this is set.
extern "C" {
int _dowildcard = -1;
}
