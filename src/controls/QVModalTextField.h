#pragma once

#include <QLineEdit>
#include <QVariant>

class QVModalTextFieldDelegate;

// The text field shown in place of a file name while it is edited. From
// its creation it watches the application's mouse presses, key presses and
// wheel events in its own window: Return, a press outside it or a wheel
// event commit the edit, Escape cancels it. A committed edit is reported
// once to the modal delegate; in every case the field then takes itself out
// of its parent and is deleted at the next turn of the event loop (hold it
// in a QPointer).
class QVModalTextField : public QLineEdit {
    Q_OBJECT
public:
    QVModalTextField(const QRect& frame, quint64 modalTag, QWidget* parent = nullptr);
    ~QVModalTextField() override;

    quint64 modalTag() const { return m_modalTag; }
    // Not owned.
    QVModalTextFieldDelegate* modalDelegate() const { return m_modalDelegate; }
    void setModalDelegate(QVModalTextFieldDelegate* delegate) { m_modalDelegate = delegate; }
    // What the edit is about, kept for the caller.
    QVariant contextObj() const { return m_contextObj; }
    void setContextObj(const QVariant& object) { m_contextObj = object; }

    // Ends the edit: unless cancelled the delegate gets the text; then the
    // field leaves its parent and stops watching events. Only the first call
    // counts.
    void endModal(bool cancelled);
    bool isEnded() const { return m_ended; }

Q_SIGNALS:
    // Emitted when the field has ended, committed or not.
    void modalEnded(bool cancelled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInOwnWindow(QObject* watched) const;

    quint64 m_modalTag;
    QVModalTextFieldDelegate* m_modalDelegate = nullptr;
    QVariant m_contextObj;
    bool m_monitorInstalled = false;
    bool m_ended = false;
};
