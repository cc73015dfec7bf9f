/*
 * Reads an Exec line into words and later expands them into argument lists for given files.
 * parse() makes two passes, first over quotes and blanks, then over field codes, and returns
 * either a complete line or none. Expansion relies on what it has checked: the program word has no
 * code but %%, there is at most one file code, and %F or %U fills its word. Words are stored in
 * quoted and unquoted parts because a percent sign starts a code only outside quotes.
 */
#include "platform/DesktopExec.h"

#include <QUrl>

namespace platform {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Characters a shell would read as more than themselves.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral("'\\><~|&;$*?#()`\n\r");
    return reserved.contains(c);
}

bool isFileCode(QChar c) { return QStringLiteral("fFuU").contains(c); }
// A code added here also needs a case in expandWord(), whose default branch writes an unhandled
// one out as plain text.
bool isKnownCode(QChar c) { return QStringLiteral("fFuUick%dDnNvm").contains(c); }
bool isObsoleteCode(QChar c) { return QStringLiteral("dDnNvm").contains(c); }

QString urlOf(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

} // namespace

std::optional<DesktopExec> DesktopExec::parse(const QString& exec)
{
    DesktopExec line;
    Word word;
    bool inWord = false;
    // Unquoted characters arrive one by one and are joined to the last unquoted part, so that the
    // two characters of "%f" end up side by side in one part, where the later checks look for
    // them. The text --name="a b"c becomes one word of three parts: --name=, a b and c.
    auto appendText = [&word](const QString& text, bool quoted) {
        if (!quoted && !word.isEmpty() && !word.last().quoted)
            word.last().text.append(text);
        else
            word.append(Part{text, quoted});
    };
    auto endWord = [&] {
        // A run of several blanks ends a word once and adds no empty ones.
        if (inWord)
            line.m_words.append(word);
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (isBlank(c)) {
            endWord();
        } else if (c == QLatin1Char('"')) {
            QString text;
            bool closed = false;
            // Shares the index with the outer loop and stops on the closing quote, which the outer
            // increment then steps over.
            for (++i; i < exec.size(); ++i) {
                const QChar q = exec.at(i);
                if (q == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (q == QLatin1Char('`') || q == QLatin1Char('$'))
                    return std::nullopt;
                if (q == QLatin1Char('\\')) {
                    // The size test comes first, so a backslash at the very end is refused without
                    // reading past the string.
                    if (i + 1 == exec.size() || !QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                        return std::nullopt;
                    text.append(exec.at(++i));
                    continue;
                }
                text.append(q);
            }
            if (!closed)
                return std::nullopt;
            // Added even when the text is empty: "" is a real, empty argument.
            appendText(text, true);
            inWord = true;
        } else if (isReserved(c)) {
            return std::nullopt;
        } else {
            appendText(QString(c), false);
            inWord = true;
        }
    }
    // The last word has no blank after it to end it.
    endWord();
    if (line.m_words.isEmpty())
        return std::nullopt;

    for (qsizetype w = 0; w < line.m_words.size(); ++w) {
        const Word& current = line.m_words.at(w);
        for (const Part& part : current) {
            if (part.quoted)
                continue;
            for (qsizetype i = 0; i < part.text.size(); ++i) {
                if (part.text.at(i) != QLatin1Char('%'))
                    continue;
                // The code must follow within the same part, so a percent sign directly before a
                // quote is refused.
                if (i + 1 == part.text.size() || !isKnownCode(part.text.at(i + 1)))
                    return std::nullopt;
                const QChar code = part.text.at(++i);
                // The index already stands on the second sign, so "%%f" is read as a percent sign
                // and a plain f, not as a file code.
                if (code == QLatin1Char('%'))
                    continue;
                // The program itself never comes from a field code.
                if (w == 0)
                    return std::nullopt;
                if (!isFileCode(code))
                    continue;
                if (line.m_fileCode != 0)
                    return std::nullopt;
                const bool list = code == QLatin1Char('F') || code == QLatin1Char('U');
                // These codes can turn into any number of arguments, which is impossible inside a
                // longer word: "--files=%F" is refused, and "%F" alone is accepted.
                if (list && (current.size() != 1 || part.text.size() != 2))
                    return std::nullopt;
                line.m_fileCode = char(code.unicode());
            }
        }
    }
    return line;
}

QList<QStringList> DesktopExec::commandLines(const QStringList& paths, const Context& context) const
{
    QList<QStringList> lines;
    auto lineFor = [&](const QString* file) {
        QStringList arguments;
        for (const Word& word : m_words)
            arguments.append(expandWord(word, paths, file, context));
        return arguments;
    };
    // With "edit %f" and the paths a and b this gives two lines, "edit a" and "edit b". Without
    // paths the branch below gives the single line "edit".
    if ((m_fileCode == 'f' || m_fileCode == 'u') && !paths.isEmpty()) {
        for (const QString& path : paths)
            lines.append(lineFor(&path));
    } else {
        lines.append(lineFor(nullptr));
    }
    return lines;
}

QStringList DesktopExec::expandWord(const Word& word, const QStringList& paths, const QString* file,
                                    const Context& context) const
{
    // Only a code that is a whole word can give several arguments or none; anything else falls
    // through and gives one at most.
    if (word.size() == 1 && !word.first().quoted && word.first().text.size() == 2
        && word.first().text.at(0) == QLatin1Char('%')) {
        switch (word.first().text.at(1).unicode()) {
        case 'F':
            return paths;
        case 'U': {
            QStringList urls;
            for (const QString& path : paths)
                urls.append(urlOf(path));
            return urls;
        }
        case 'i':
            return context.icon.isEmpty() ? QStringList() : QStringList{QStringLiteral("--icon"), context.icon};
        default:
            break;
        }
    }
    QString text;
    // Tells a word that came to nothing from one meant to be empty: %f without a file vanishes,
    // while "" stays an empty argument and "--file=%f" stays as "--file=".
    bool onlyCodes = true;
    for (const Part& part : word) {
        if (part.quoted) {
            text.append(part.text);
            onlyCodes = false;
            continue;
        }
        for (qsizetype i = 0; i < part.text.size(); ++i) {
            const QChar c = part.text.at(i);
            if (c != QLatin1Char('%') || i + 1 == part.text.size()) {
                text.append(c);
                onlyCodes = false;
                continue;
            }
            const QChar code = part.text.at(++i);
            switch (code.unicode()) {
            case '%': text.append(c); onlyCodes = false; break;
            case 'f': if (file) text.append(*file); break;
            case 'u': if (file) text.append(urlOf(*file)); break;
            // Inside a longer word there is no room for a separate "--icon", so only the icon
            // itself goes in.
            case 'i': text.append(context.icon); break;
            case 'c': text.append(context.name); break;
            case 'k': text.append(context.location); break;
            default:
                if (!isObsoleteCode(code))
                    text.append(c).append(code);
            }
        }
    }
    // A word of field codes that stand for nothing is no argument.
    if (onlyCodes && text.isEmpty())
        return {};
    return {text};
}

} // namespace platform
