#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>

class QCompleter;
class QStringListModel;

// The keyword field of the general information panel: the keywords as text
// separated by ",", each drawn as a token, the tokens flowing onto more
// lines (the field grows taller when they need more than its height).
// Return or a comma makes the keyword being typed a token and sends
// `action` when the keywords changed; the keyboard stays in the field for
// the next one. Tab and Escape leave the field (Escape goes back to where
// the keyboard came from), also sending `action` for changed keywords.
// While the last keyword is typed, the delegate's completions for it are
// offered in a list, none preselected. Whatever ends the keyword (Return,
// a comma, Tab, a press outside the open list) makes it a token: the
// completion highlighted in the list where there is one, else the text as
// typed; a completion clicked in the list is a token at once. Escape only
// closes the list. Return, Enter and Escape are the field's (and its
// list's), not the window's shortcuts. Main thread only.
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
    // Shows `text` as the field's value; editing that ends with the same
    // keywords sends nothing. While the keyboard is in the field and the
    // keywords are those shown, the text typed so far stays.
    void setStringValue(const QString& text);

    // Where each keyword's token lies, in the order of tokens(), where its
    // keyword is drawn in it, and the text being typed after them, laid out
    // for the field's width. A token is as wide as its whole keyword, in
    // the font the field draws with on its screen; tokens that do not fit
    // the rest of a line go to the next. Only a keyword wider than a whole
    // line is cut, in the middle, to that line.
    struct Layout {
        QList<QRect> tokens;
        QList<QRect> texts;
        QRect typing;
        int height = 0;
    };
    Layout tokenLayout() const;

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void editingDidEnd();
    // While the list is open: it closes, and the highlighted completion (if
    // any) takes the place of the keyword being typed. NO when it was not
    // open.
    bool commitTyping();
    // The typed keyword becomes a token; the field keeps the keyboard.
    void makeToken();
    // The keyword being typed: the text after the last ",", trimmed.
    QString typingText() const;
    QRect contentsArea() const;
    // The font's measures as drawn on the field's screen.
    QFontMetricsF drawnMetrics() const;
    // Grows (or shrinks back to the height given from outside) to show
    // every line of tokens.
    void fitHeight();
    // Where the last token begins in the text.
    qsizetype lastTokenStart() const;

    Delegate* m_delegate = nullptr;
    QCompleter* m_completer;
    QStringListModel* m_completionModel;
    QString m_stringValue;
    QString m_placeholder;
    QFont m_placeholderFont;
    QColor m_placeholderColor;
    QPointer<QWidget> m_keyboardCameFrom;
    int m_givenHeight = 0;
    bool m_fittingHeight = false;
};
