// make-demo-archive: writes a demo installation to try the program on without the game.
//
//   make-demo-archive --home DIR --rdb DIR
//
// The RDB folder gets the demo's data files and le.idx; the home folder (where the program
// lives) gets idents.lst, 1000010.dat and, only when it has none, config.ini. The payload
// files are built into the program.

#include "tests/builder/DemoArchive.h"
#include "tools/EmbeddedPayloads.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

TBytes EmbeddedPayload(const std::string& Name) {
  for (const auto& File : EmbeddedFiles())
    if (Name == File.Name)
      return TBytes(File.Data, File.Data + File.Size);
  std::fprintf(stderr, "make-demo-archive: payload %s is not built in\n", Name.c_str());
  std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
  CLI::App App{"Writes a demo RDB archive and the program's files that go with it."};
  std::string Home;
  std::string Rdb;
  App.add_option("--home", Home, "the program's folder (idents.lst, 1000010.dat, config.ini)")
      ->required();
  App.add_option("--rdb", Rdb, "the folder for the demo's data files and le.idx")->required();
  CLI11_PARSE(App, argc, argv);

  TDemoInstallation Result = WriteDemoInstallation(Home, Rdb, EmbeddedPayload);
  for (const auto& Line : Result.Messages)
    std::fprintf(Result.Written ? stdout : stderr, "%s\n", Line.c_str());
  return Result.Written ? 0 : 1;
}
