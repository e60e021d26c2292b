/*
 * Asks the user for a file name and shows plain messages, each through Qt when widgets exist. Both
 * entry points try their replaceable handler first, so code that installs one never reaches Qt
 * here. The dialog's properties are plain strings that Execute copies into a fresh QFileDialog on
 * each call.
 */
#include "platform/ui/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include <iostream>

#include "platform/ui/Forms.h"
#include "platform/ui/Widgetlink.h"

using uilayer::ToQ;

namespace {
TOpenDialogHandler OpenDialogHandler;
TShowMessageHandler ShowMessageHandler;

// "Text files|*.txt;*.log|All|*.*" -> "Text files (*.txt *.log)", "All (*.*)"
QStringList QtFilters(const std::string& filter) {
  // Parts are taken in pairs, so a description without patterns at the end is dropped: "A|*.a|B"
  // gives only "A (*.a)". An empty filter yields no pair and an empty list.
  const QStringList parts = ToQ(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    filters << parts[i] + " (" + patterns.simplified() + ")";
  }
  return filters;
}
}  // namespace

void SetOpenDialogHandler(TOpenDialogHandler handler) { OpenDialogHandler = std::move(handler); }
void SetShowMessageHandler(TShowMessageHandler handler) { ShowMessageHandler = std::move(handler); }

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
  if (OpenDialogHandler) return OpenDialogHandler(*this);
  if (!uilayer::HasWidgets()) return false;
  QFileDialog dialog(nullptr, ToQ(FTitle), ToQ(FInitialDir));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  const QStringList filters = QtFilters(FFilter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!FFileName.empty()) dialog.selectFile(ToQ(FFileName));
  // A cancelled dialog leaves FFileName as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FFileName = uilayer::FromQ(dialog.selectedFiles().front());
  return true;
}

void ShowMessage(const std::string& text) {
  if (ShowMessageHandler)
    ShowMessageHandler(text);
  else if (uilayer::HasWidgets())
    QMessageBox::information(nullptr, ToQ(Application->Title()), ToQ(text));
  else
    std::cout << text << '\n';
}
