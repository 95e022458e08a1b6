#pragma once
// The About box, built in code: icon, product name, credit, support e-mail, web address and
// build date, with "&Readme" (the default button) and "&Close".

#include <QDialog>
#include <cstdint>
#include <string>

class QKeyEvent;
class QLabel;
class QPushButton;

// The support e-mail address and the web address the box shows; empty when the build names none.
struct TAboutAddresses {
  std::string Mail;
  std::string Web;
};
// The addresses the build was configured with.
TAboutAddresses BuildAddresses();

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  // ProgramFolder ends in the separator; readme.txt and changelog.txt are opened from there, or
  // from DataFolder (an installed copy's) when ProgramFolder has none.
  TAboutBox(uint32_t PackedDate, const std::string& ProductName, std::string ProgramFolder,
            QWidget* Parent = nullptr, TAboutAddresses Addresses = BuildAddresses(),
            std::string DataFolder = {});

  // The controls by the ids of the original template.
  QLabel* Icon20 = nullptr;
  QLabel* Product10 = nullptr;
  QLabel* Credit11 = nullptr;
  QLabel* Mail12 = nullptr;
  QLabel* Web13 = nullptr;
  QLabel* Compiled14 = nullptr;
  QPushButton* Readme40 = nullptr;
  QPushButton* Close2 = nullptr;

  // What the clickable controls do; Shift swaps the readme and the change log.
  void OpenReadme(bool Shift);
  void OpenChangeLog(bool Shift);
  void OpenMail();
  void OpenWeb();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  std::string Folder;
  std::string DataFolder;
  TAboutAddresses Addresses;
};

// Runs the box modally, owned by the dialog owner window (QeDialogs).
void ShowAboutBox(uint32_t PackedDate, const std::string& ProductName,
                  const std::string& ProgramFolder, const std::string& DataFolder = {});
