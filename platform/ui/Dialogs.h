#pragma once
#include <functional>
#include <string>

#include "platform/Classes.h"

// The file-open dialog. Filter is "Description|*.a;*.b|Description|*.c" (pairs of a description
// and its patterns); a typed name need not exist. Execute returns true when the user confirmed a
// file, whose full path is then FileName.
class PLATFORM_API TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* owner);
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& filter) { FFilter = filter; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& folder) { FInitialDir = folder; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& name) { FFileName = name; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }
  bool Execute();

private:
  std::string FFilter, FInitialDir, FFileName, FTitle;
};

// What Execute does instead of showing the dialog (tests answer it); empty: show the dialog.
using TOpenDialogHandler = std::function<bool(TOpenDialog& dialog)>;
PLATFORM_API void SetOpenDialogHandler(TOpenDialogHandler handler);

// A modal message box with an OK button.
PLATFORM_API void ShowMessage(const std::string& text);

// What ShowMessage does instead of showing the box (tests record the text); empty: show it.
using TShowMessageHandler = std::function<void(const std::string& text)>;
PLATFORM_API void SetShowMessageHandler(TShowMessageHandler handler);
