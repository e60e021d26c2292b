// Deleting components: WM_DESTROY reaches each window's own message map while the whole object is
// intact, parents free their controls and owners what they own, once each; errors raised while a
// window is destroyed are shown and the deletion goes on. With and without a Qt application.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Inifiles.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/ui/Uitest.h"

namespace {

using Log = std::vector<std::string>;

// A frame with a field of its own that its WM_DESTROY handler reads, as the setting frames do.
class TRecordingFrame : public TFrame {
public:
  TRecordingFrame(TComponent* owner, const std::string& name, Log& log) : TFrame(owner), FLog(log) {
    SetName(name);
    FDelay = std::make_unique<int>(static_cast<int>(name.size()));
  }
  ~TRecordingFrame() override { FLog.push_back("~" + Name()); }
  void WndProc(TMessage& message) override {
    if (message.Msg != WM_DESTROY) return TFrame::WndProc(message);
    FLog.push_back("WM_DESTROY " + Name() + " " + std::to_string(*FDelay) + (Widget() || !Qt ? "" : " no widget"));
    if (OnDestroy) OnDestroy();
  }
  std::function<void()> OnDestroy;
  bool Qt = false;

private:
  Log& FLog;
  std::unique_ptr<int> FDelay;  // gone once the derived part is destroyed
};

class Lifetime : public ::testing::TestWithParam<bool> {
protected:
  Lifetime() {
    if (GetParam()) App = std::make_unique<uitest::TQtApplication>();
  }
  TRecordingFrame* Frame(TComponent* owner, TWinControl* parent, const std::string& name) {
    auto* frame = new TRecordingFrame(owner, name, Events);
    frame->Qt = GetParam();
    frame->SetParent(parent);
    return frame;
  }

  std::unique_ptr<uitest::TQtApplication> App;
  uitest::TShownErrors Errors;
  Log Events;
};

// The board settings as the main window holds them: a panel in a group box, owned by the group
// box; a frame in the panel, owned by the panel; a second frame in the frame.
TEST_P(Lifetime, WmDestroyReachesEachFrameIntactWhicheverWayItIsFreed) {
  struct Case {
    const char* name;
    std::function<void(TForm*&, TGroupBox*, TPanel*, TRecordingFrame*)> free;
    Log events;
  };
  const Log frameFirst = {"WM_DESTROY SetCyUsbFrame 13", "WM_DESTROY Inner 5", "~SetCyUsbFrame", "~Inner"};
  const std::vector<Case> cases = {
      {"the frame's Free", [](TForm*&, TGroupBox*, TPanel*, TRecordingFrame* f) { f->Free(); }, frameFirst},
      {"the owner's Free", [](TForm*&, TGroupBox*, TPanel* p, TRecordingFrame*) { p->Free(); }, frameFirst},
      {"the parent's parent's Free", [](TForm*&, TGroupBox* g, TPanel*, TRecordingFrame*) { g->Free(); }, frameFirst},
      {"the form's Free", [](TForm*& form, TGroupBox*, TPanel*, TRecordingFrame*) { FreeAndNil(form); }, frameFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events.clear();
    auto* form = new TForm;
    auto* group = new TGroupBox(form);
    group->SetParent(form);
    auto* panel = new TPanel(group);
    panel->SetParent(group);
    TRecordingFrame* frame = Frame(panel, panel, "SetCyUsbFrame");
    Frame(frame, frame, "Inner");
    QPointer<QWidget> widget = frame->Widget();
    c.free(form, group, panel, frame);
    EXPECT_EQ(Events, c.events);
    EXPECT_TRUE(widget.isNull()) << "the widget goes with its control";
    if (form) {
      EXPECT_EQ(form->ComponentCount(), std::string(c.name) == "the parent's parent's Free" ? 0 : 1);
      form->Free();
    }
  }
}

// A frame owned by one component and placed in another goes once, with whichever goes first.
TEST_P(Lifetime, AControlOwnedAndParentedApartIsFreedOnce) {
  for (bool ownerFirst : {true, false}) {
    Events.clear();
    auto* owner = new TPanel(nullptr);
    auto* parent = new TPanel(nullptr);
    Frame(owner, parent, "Frame");
    TPanel* survivor = ownerFirst ? parent : owner;
    (ownerFirst ? owner : parent)->Free();
    EXPECT_EQ(Events, (Log{"WM_DESTROY Frame 5", "~Frame"}));
    EXPECT_EQ(survivor->ControlCount() + survivor->ComponentCount(), 0) << "the survivor forgot it";
    survivor->Free();
    EXPECT_EQ(Events.size(), 2u);
  }
}

// A WM_DESTROY handler that frees a sibling whose window is already gone leaves no other sibling
// without its WM_DESTROY, also one that another component owns.
TEST_P(Lifetime, AWmDestroyHandlerFreeingASiblingSkipsNoOtherWindow) {
  auto* outside = new TPanel(nullptr);
  auto* form = new TForm;
  TRecordingFrame* first = Frame(form, form, "First");
  TRecordingFrame* second = Frame(form, form, "Second");
  Frame(outside, form, "Outside");
  second->OnDestroy = [first] { first->Free(); };
  form->Free();
  EXPECT_EQ(Events, (Log{"WM_DESTROY First 5", "WM_DESTROY Second 6", "~First", "WM_DESTROY Outside 7",
                         "~Outside", "~Second"}));
  EXPECT_EQ(outside->ComponentCount(), 0);
  outside->Free();
}

TEST_P(Lifetime, AnErrorWhileAWindowIsDestroyedIsShownAndTheDeletionGoesOn) {
  auto* form = new TForm;
  TRecordingFrame* first = Frame(form, form, "First");
  Frame(form, form, "Second");
  first->OnDestroy = [] { throw EIniFileException("Unable to write to /ro/tavlik.ini"); };
  form->Free();
  EXPECT_EQ(Errors.Messages, Log{"Unable to write to /ro/tavlik.ini"});
  EXPECT_EQ(Events, (Log{"WM_DESTROY First 5", "WM_DESTROY Second 6", "~Second", "~First"}));
}

// A plain delete (a form on the stack) still destroys the window and frees the controls; only the
// base's WndProc sees WM_DESTROY then, as the derived part is gone.
TEST_P(Lifetime, APlainDeleteFreesEverythingToo) {
  {
    TForm form;
    Frame(&form, &form, "Frame");
  }
  EXPECT_EQ(Events, (Log{"WM_DESTROY Frame 5", "~Frame"}));
}

INSTANTIATE_TEST_SUITE_P(QtOrNot, Lifetime, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithQt" : "WithoutQt"; });

}  // namespace
