#include "controls/QVSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace QVSheet {

namespace {

const char* const kContextName = "qvSheetContext";
const char* const kQueueName = "qvSheetQueue";

// Kept as a child of the sheet from its beginning to the end of its completion.
class SheetContext : public QObject {
public:
    SheetContext(QWidget* sheet, QWidget* window, CompletionHandler h, bool later)
        : QObject(sheet), window(window), handler(std::move(h)), orderOutLater(later)
    {
        setObjectName(QLatin1String(kContextName));
    }
    QPointer<QWidget> window;
    CompletionHandler handler;
    bool orderOutLater;
};

// Kept as a child of the receiving window: its current sheet and the begins
// that wait for it to end.
class SheetQueue : public QObject {
public:
    explicit SheetQueue(QWidget* window) : QObject(window) { setObjectName(QLatin1String(kQueueName)); }
    QPointer<QWidget> current;
    QList<std::function<void()>> waiting;
};

SheetQueue* queueOf(QWidget* window, bool create)
{
    if (!window)
        return nullptr;
    auto* queue = window->findChild<SheetQueue*>(QLatin1String(kQueueName), Qt::FindDirectChildrenOnly);
    if (!queue && create)
        queue = new SheetQueue(window);
    return queue;
}

SheetContext* contextOf(QWidget* sheet)
{
    return sheet ? sheet->findChild<SheetContext*>(QLatin1String(kContextName), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void orderOut(QWidget* sheet, SheetQueue* queue)
{
    sheet->hide();
    if (queue && queue->current == sheet)
        queue->current = nullptr;
    // The keyboard goes back to the window the sheet was on when nothing
    // else has it (not every desktop hands it back by itself).
    auto* window = queue ? qobject_cast<QWidget*>(queue->parent()) : nullptr;
    if (window && window->isVisible() && !QApplication::activeWindow())
        window->activateWindow();
}

void beginNextWaiting(SheetQueue* queue)
{
    if (!queue || queue->current || queue->waiting.isEmpty())
        return;
    const auto next = queue->waiting.takeFirst();
    next();
}

using ResultMapping = std::function<qint64(QDialog*, int result)>;

void begin(QWidget* window, QWidget* sheet, CompletionHandler handler, bool later, const ResultMapping& mapping)
{
    if (!window || !sheet)
        return;
    SheetQueue* queue = queueOf(window, true);
    if (queue->current && queue->current != sheet) {
        QPointer<QWidget> w(window), s(sheet);
        queue->waiting.append([w, s, handler, later, mapping] {
            if (w && s)
                begin(w, s, handler, later, mapping);
        });
        return;
    }
    delete contextOf(sheet);
    auto* context = new SheetContext(sheet, window, std::move(handler), later);
    queue->current = sheet;

    sheet->setParent(window, Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    if (auto* dialog = qobject_cast<QDialog*>(sheet)) {
        QObject::connect(dialog, &QDialog::finished, context, [dialog, mapping](int result) {
            sheetDidEnd(dialog, mapping(dialog, result));
        });
        dialog->open();
    } else {
        sheet->show();
    }
}

qint64 dialogCode(QDialog*, int result)
{
    if (result == QDialog::Accepted)
        return ReturnOK;
    if (result == QDialog::Rejected)
        return ReturnCancel;
    return result;
}

// The buttons of a message box in the order they were added: the button
// box keeps its children in the order it received them.
QList<QAbstractButton*> buttonsInOrder(QMessageBox* alert)
{
    QList<QAbstractButton*> ordered;
    const QList<QAbstractButton*> buttons = alert->buttons();
    if (auto* box = alert->findChild<QDialogButtonBox*>()) {
        for (QObject* child : box->children())
            if (auto* b = qobject_cast<QAbstractButton*>(child); b && buttons.contains(b))
                ordered.append(b);
    }
    for (QAbstractButton* b : buttons)
        if (!ordered.contains(b))
            ordered.append(b);
    return ordered;
}

qint64 alertCode(QDialog* dialog, int)
{
    auto* alert = static_cast<QMessageBox*>(dialog);
    const qsizetype index = buttonsInOrder(alert).indexOf(alert->clickedButton());
    return index < 0 ? ReturnCancel : ReturnFirstAlertButton + index;
}

} // namespace

void qvBeginSheet(QWidget* window, QWidget* sheet, CompletionHandler handler, bool orderOutSheetLaterWhenCancel)
{
    begin(window, sheet, std::move(handler), orderOutSheetLaterWhenCancel, dialogCode);
}

void qvEndSheet(QWidget* sheet, qint64 returnCode) { sheetDidEnd(sheet, returnCode); }

void sheetDidEnd(QWidget* sheet, qint64 returnCode)
{
    if (!sheet)
        return;
    SheetContext* context = contextOf(sheet);
    if (!context) {
        sheet->hide();
        return;
    }
    // Detach the context first so that the dialog's own finished signal
    // (emitted while hiding) cannot end the sheet a second time.
    context->setParent(nullptr);
    const std::unique_ptr<SheetContext> owned(context);
    SheetQueue* queue = queueOf(context->window, false);
    QPointer<SheetQueue> guard(queue);

    const bool later = context->orderOutLater && returnCode == ReturnCancel;
    if (!later)
        orderOut(sheet, queue);
    if (context->handler)
        context->handler(returnCode);
    if (later)
        orderOut(sheet, guard);
    beginNextWaiting(guard);
}

void qvBeginSheetModalForWindow(QMessageBox* alert, QWidget* window, CompletionHandler handler)
{
    begin(window, alert, std::move(handler), false, alertCode);
}

QWidget* currentSheet(QWidget* window)
{
    SheetQueue* queue = queueOf(window, false);
    return queue ? queue->current.data() : nullptr;
}

int waitingSheetCount(QWidget* window)
{
    SheetQueue* queue = queueOf(window, false);
    return queue ? int(queue->waiting.size()) : 0;
}

} // namespace QVSheet
