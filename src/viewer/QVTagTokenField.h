#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPointer>

class QCompleter;
class QStringListModel;

// The keyword field of the general information panel: the keywords as text
// separated by ",". While the last keyword is typed, the delegate's
// completions for it are offered in a list, none preselected; picking one
// replaces that keyword only. When editing ends (Return, or the focus
// leaving) with a text other than the one last set, `action` is sent.
// Return, Enter and Escape are the field's (and its list's), not the
// window's shortcuts. Main thread only.
class QVTagTokenField : public QLineEdit {
    Q_OBJECT
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // The completions of `substring`, the token at `tokenIndex`;
        // `selectedIndex` may be set to the one to preselect (-1: none).
        virtual QStringList completionsForSubstring(QVTagTokenField* field, const QString& substring,
                                                    int tokenIndex, int* selectedIndex) = 0;
        virtual void didBecomeFirstResponder(QVTagTokenField* field) { Q_UNUSED(field); }
    };

    explicit QVTagTokenField(QWidget* parent = nullptr);

    // Not owned.
    Delegate* tokenDelegate() const { return m_delegate; }
    void setTokenDelegate(Delegate* delegate) { m_delegate = delegate; }

    // The keywords: the parts between "," with white space trimmed, empty
    // ones left out.
    QStringList tokens() const;
    static QStringList tokensOfString(const QString& text);
    // Shows `text` as the field's value; editing that ends with it unchanged
    // sends nothing.
    void setStringValue(const QString& text);

    // The text shown while the field is empty, in its own font and colour.
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& text, const QFont& font = QFont(), const QColor& color = QColor());

    QCompleter* tokenCompleter() const { return m_completer; }
    // Offers the completions of the last token when the cursor is in it
    // (sent after each edit by the user).
    void updateCompletions();
    // Replaces the last token with `completion`.
    void insertCompletion(const QString& completion);

Q_SIGNALS:
    void action();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void editingDidEnd();
    // Where the last token begins in the text.
    qsizetype lastTokenStart() const;

    Delegate* m_delegate = nullptr;
    QCompleter* m_completer;
    QStringListModel* m_completionModel;
    QString m_stringValue;
    QString m_placeholder;
    QFont m_placeholderFont;
    QColor m_placeholderColor;
};
