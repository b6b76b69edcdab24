// Any bytes as the headless host's command script for a whole run of the
// game: no crash, hang, leak or undefined behaviour; the run ends with 0 or,
// for a mistyped line, 2; a record file left behind is 56 well-formed bytes
// with nothing beside it. A first line "#mouse 2" or "#mouse 3" gives the run
// a mouse. Lines naming "shot" or "dump" are dropped: they write files where
// the script says.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "support/headless_run_core.h"
#include "support/record_image.h"
#include "support/temp_dir.h"

namespace {

using namespace tarvo;

// A trace nobody reads.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string Playable(const std::string& script) {
  std::string out;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(start, end - start);
    if (line.find("shot") == std::string::npos && line.find("dump") == std::string::npos) {
      out += line;
      if (end < script.size()) out += '\n';
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string script = Playable(std::string(reinterpret_cast<const char*>(data), size));
  MachineConfig config;
  config.seed = 1;
  if (script.rfind("#mouse 2", 0) == 0) config.mouse_buttons = 2;
  if (script.rfind("#mouse 3", 0) == 0) config.mouse_buttons = 3;

  // The script comes through the same reading as standard input does.
  const int fd = memfd_create("script", 0);
  if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    std::perror("memfd");
    std::abort();
  }
  FdLineSource input(fd);
  Discard discard;
  std::ostream trace(&discard);
  toolkit::HeadlessRun run(input, trace, config);
  const int code = run.Run();
  close(fd);

  if (code != 0 && code != 2) {
    std::fprintf(stderr, "broken: exit code %d: %s\n", code, run.errors().c_str());
    std::abort();
  }
  const bool left = !toolkit::DirectoryNames(run.directory()).empty();
  const std::string problem = toolkit::RecordProblem(run.directory());
  if ((code == 0 || left) && !problem.empty()) {
    std::fprintf(stderr, "broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
