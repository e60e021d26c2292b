#pragma once
#include <string>

#include "platform/Messages.h"
#include "platform/Platformapi.h"

class QWidget;

// A top-level window. It stores its properties: setters called from code fire no events.
// Without a Qt application (command-line tools, plug-in tests) the form has a handle but no widget.
class PLATFORM_API TForm : public TMessageTarget {
public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return FHandle; }
  QWidget* Widget() const { return FWidget; }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  void SetBounds(int left, int top, int width, int height);

  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);

  // Messages posted or sent to Handle() arrive here; the default handles nothing.
  void WndProc(TMessage& message) override;

private:
  HWND FHandle = nullptr;
  QWidget* FWidget = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 320, FHeight = 240;
  std::string FCaption;
};

class PLATFORM_API TApplication {
public:
  // Dispatches pending window-system events and posted messages until both queues are empty.
  void ProcessMessages();
  std::string Title() const { return FTitle; }
  void SetTitle(const std::string& title);

private:
  std::string FTitle;
};

PLATFORM_API extern TApplication* Application;
