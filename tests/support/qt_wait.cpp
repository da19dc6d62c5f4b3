/*
 * Watches every 5 ms on a caller-owned timer for a visible dialog and acts on it once, and gives a
 * widget a synthetic left click. The timer stops itself before the action runs, so a dialog the
 * action opens is not handed to the same action.
 */
#include "tests/support/qt_wait.h"

#include <QDialog>
#include <QMouseEvent>

std::unique_ptr<QTimer> OnNextFound(QWidget* (*find)(), std::function<void(QWidget*)> action) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QTimer* raw = timer.get();
  // The lambda holds only the raw pointer; the connection ends with the timer, so the returned
  // unique_ptr sets how long the watch lasts.
  QObject::connect(raw, &QTimer::timeout, [raw, find, action = std::move(action)] {
    QWidget* dialog = find();
    if (!dialog || !dialog->isVisible()) return;
    raw->stop();
    action(dialog);
  });
  timer->start();
  return timer;
}

std::unique_ptr<QTimer> OnNextModal(std::function<void(QWidget*)> action) {
  return OnNextFound([] { return QApplication::activeModalWidget(); }, std::move(action));
}

std::unique_ptr<QTimer> OnNextDialog(std::function<void(QWidget*)> action) {
  return OnNextFound(
      []() -> QWidget* {
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        // qobject_cast yields nullptr when the active window is no QDialog, and then nothing is
        // found on this tick.
        return qobject_cast<QDialog*>(QApplication::activeWindow());
      },
      std::move(action));
}

void ClickAsUser(QWidget* widget) {
  const QPointF at = widget->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}
