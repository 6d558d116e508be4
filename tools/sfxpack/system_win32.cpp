// The tool on Windows, through the C runtime (see system.h).
#include "tools/sfxpack/system.h"

#include <fcntl.h>
#include <io.h>

#include "tools/sfxpack/std_streams.h"

namespace sfx::sys {

void SetBinary(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

int SeekFile(std::FILE* file, int64_t offset, int origin) { return _fseeki64(file, offset, origin); }

int64_t TellFile(std::FILE* file) { return _ftelli64(file); }

bool StderrIsTerminal() { return _isatty(2); }

bool Facts(const std::string&, FileFacts*) { return false; }

bool IsHandedOverPipe(const std::string&) { return false; }

struct PieceFile::Handle {
  std::unique_ptr<TStdioStream> in;
};

PieceFile::PieceFile() : handle_(new Handle) {}

PieceFile::~PieceFile() { Close(); }

void PieceFile::Open(const std::string& path) {
  Close();
  handle_->in = TStdioStream::OpenRead(path);
}

void PieceFile::Close() { handle_->in.reset(); }

bool PieceFile::ReadAt(int64_t at, uint8_t* into, size_t n) {
  TStdioStream& in = *handle_->in;
  return (in.Position() == at || in.Seek(at, SeekOrigin::Beginning) == at) && in.Read(into, int32_t(n)) == int32_t(n);
}

}  // namespace sfx::sys
