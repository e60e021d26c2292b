#pragma once
// Counts the Qt events that reach widgets, for tests of what a setter leaves to the event loop.
#include <QEvent>
#include <QObject>
#include <QTest>

#include <map>
#include <utility>

namespace uitest {

class TEventCounter : public QObject {
public:
  void Watch(QObject* object) { object->installEventFilter(this); }
  int Count(QObject* object, QEvent::Type type) const {
    const auto it = FCounts.find({object, type});
    return it == FCounts.end() ? 0 : it->second;
  }
  // Waits until the watched objects get no events for a while, so that what showing a window left
  // pending (layout, the first paints) is done before counting starts.
  void Settle() {
    for (int round = 0; round < 50; ++round) {
      FCounts.clear();
      QTest::qWait(20);
      if (FCounts.empty()) return;
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++FCounts[{watched, event->type()}];
    return false;
  }

private:
  std::map<std::pair<QObject*, QEvent::Type>, int> FCounts;
};

}  // namespace uitest
