// tolvane-cli: Tolvane's core driven from a terminal, for batch work and scripts.

#include "CliSession.h"
#include "RdbFolder.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

std::string AbsoluteFolder(const std::string& Folder) {
  std::error_code Error;
  auto Absolute = std::filesystem::absolute(Folder, Error);
  return Error ? Folder : Absolute.lexically_normal().string();
}

int RunInfo(TCliSession& Session) {
  std::cout << NativeLineEnds(RdbFilesDetailText(Session.Files, Session.Catalogue)) << '\n';
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App App{"Browse and extract the RDB archive of Age of Conan from the command line.",
               "tolvane-cli"};
  App.require_subcommand(1);
  App.fallthrough();

  std::string Home;
  std::string RdbFolder;
  App.add_option("--home", Home,
                 "Folder holding config.ini, chunks.dat, 1000010.dat, idents.lst and Dumps "
                 "(default: the folder of tolvane-cli)")
      ->check(CLI::ExistingDirectory);
  auto* RdbOption = App.add_option(
      "--rdb-folder", RdbFolder,
      "Folder of the game's NN.rdbdata and le.idx files (default: RdbFolder in config.ini)");

  auto* Info = App.add_subcommand(
      "info", "Number of data files found, their paths and the catalogue's entry count");

  try {
    App.parse(argc, argv);
  } catch (const CLI::ParseError& Error) {
    int Code = App.exit(Error);
    return Code == 0 ? 0 : 2;
  }

  try {
    TCliSession Session;
    std::optional<std::string> Override;
    if (*RdbOption)
      Override = AbsoluteFolder(RdbFolder);
    OpenSession(Session, Home.empty() ? ProgramFolder() : AbsoluteFolder(Home), Override);
    if (*Info)
      return RunInfo(Session);
  } catch (const ECliError& Error) {
    std::cerr << "tolvane-cli: " << Error.what() << '\n';
    return 1;
  } catch (const std::exception& Error) {
    std::cerr << "tolvane-cli: " << Error.what() << '\n';
    return 1;
  }
  return 2;
}
