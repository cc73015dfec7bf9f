#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The command line of a desktop entry ("Exec"), read by the rules of the
// desktop entry format and turned into program arguments by us; nothing
// ever goes through a shell.
//
// Reading: arguments are separated by unquoted blanks; a double-quoted part
// may hold any character, with \" \` \$ \\ standing for the character. A
// line is refused when a character a shell would interpret (' \ > < ~ | & ;
// $ * ? # ( ) `) stands unquoted, when a quoted part holds an unescaped ` or
// $ or another escape, when a quote is left open, when it uses an unknown
// field code or more than one of %f %F %u %U, when %F or %U is not an
// argument of its own, or when no program is left.
//
// Field codes (in unquoted parts only; a quoted % is just a character): %f
// one file path and %u one file URL (one command line per file), %F the
// paths and %U the URLs (one argument each), %i "--icon" and the icon when
// there is one, %c the name, %k the entry's location, %% a percent sign;
// the obsolete %d %D %n %N %v %m are dropped. Any thread.
class DesktopExec {
public:
    // What %i, %c and %k stand for.
    struct Context {
        QString icon;
        QString name;
        QString location;
    };

    static std::optional<DesktopExec> parse(const QString& exec);

    // Whether the line takes files (%f %F %u %U), and more than one at once (%F %U).
    bool takesFiles() const { return m_fileCode != 0; }
    bool takesMultipleFiles() const { return m_fileCode == 'F' || m_fileCode == 'U'; }

    // The program and arguments to start for `paths`: one list for %F, %U,
    // for no file code (the files are not handed over) and for no paths
    // (the file codes are left out); one list per path for %f and %u.
    QList<QStringList> commandLines(const QStringList& paths, const Context& context) const;

private:
    struct Part {
        QString text;
        bool quoted = false;
    };
    using Word = QList<Part>;

    // The word with every field code but the file codes replaced; `file`
    // stands for %f and %u (dropped with no file).
    QStringList expandWord(const Word& word, const QStringList& paths, const QString* file,
                           const Context& context) const;

    QList<Word> m_words;
    char m_fileCode = 0;
};

} // namespace platform
