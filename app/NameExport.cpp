/*
 * Writes the loaded file-name table to a file picked through a callback. An empty table ends it
 * before the question and a cancelled choice ends it silently; otherwise the text is built in
 * memory, saved in one call and reported on the status line.
 */
#include "app/NameExport.h"

#include "app/TextCodec.h"
#include "support/BusyHost.h"
#include "session/NameTableExport.h"
#include "support/QeFile.h"
#include "session/Session.h"

#include <QFileInfo>
#include <sstream>

void ExportFileNames(const TSession& Session, TBusyHost& Host, QWidget* Owner,
                     const TSaveFileChooser& Choose) {
  const TFileNameTable& Names = Session.FileNames;
  if (Names.EntryTotal() == 0) {
    Host.SetStatus("No file names are loaded: select ident 1000010 and use Extract 1000010:1 "
                   "(Filenames) first");
    return;
  }
  QString Chosen = Choose(Owner, QStringLiteral("Export File Names"),
                          FromCorePath(Session.HomeFolder + "filenames.csv"),
                          QStringLiteral("CSV (*.csv);;JSON (*.json)"));
  if (Chosen.isEmpty())
    return;
  const QString Suffix = QFileInfo(Chosen).suffix().toLower();
  if (Suffix.isEmpty())
    Chosen += QStringLiteral(".csv");
  // Suffix still holds what was typed, before ".csv" was added: "names" is saved as names.csv,
  // "names.JSON" gives JSON, and "names.txt" keeps its name but holds CSV.
  const auto Format =
      Suffix == QStringLiteral("json") ? TNameTableFormat::Json : TNameTableFormat::Csv;
  std::ostringstream Text;
  WriteNameTable(Text, Names, Session.Catalogue, Format);
  const std::string Bytes = std::move(Text).str();
  const std::string Path = ToCorePath(Chosen);
  std::string Reason;
  if (!SaveFileAtomically(Path, Bytes.data(), Bytes.size(), &Reason)) {
    Host.SetStatus(SaveFailedText(Path, Reason));
    return;
  }
  Host.SetStatus("Exported " + std::to_string(Names.EntryTotal()) + " file names to \"" + Path +
                 "\"");
}
