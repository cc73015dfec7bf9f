/*
 * Looks up texts in JSON tables compiled into the program and fills printf-like placeholders from
 * a list of QVariants. The tables are merged into one hash on the first lookup and stay unchanged
 * afterwards, so later lookups need no lock. Formatting does not touch the tables: one pass over
 * the format copies plain text and replaces placeholders as it meets them.
 */
#include "platform/Localized.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {

namespace {

const QHash<QString, QString>& table()
{
    // Built once by whichever thread comes first; the language makes the others wait. Files are
    // merged in name order and insert() replaces, so for a key found in two files the later file
    // name wins. A file that is not valid JSON yields an empty object and adds nothing.
    static const QHash<QString, QString> strings = [] {
        QHash<QString, QString> result;
        const QDir dir(QStringLiteral(":/strings"));
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it)
                result.insert(it.key(), it.value().toString());
        }
        return result;
    }();
    return strings;
}

QString valueText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(null)");
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, not
    // 0.30000000000000004.
    if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace

QString localized(const QString& key)
{
    const auto& strings = table();
    const auto it = strings.constFind(key);
    return it == strings.constEnd() ? key : it.value();
}

QString formatString(const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A lone % at the very end is plain text, which also makes reading the character after %
        // valid below.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        // Optional position "N$".
        qsizetype position = -1;
        {
            // Looks ahead with k and moves j only when a $ follows the digits. In "%2$@" this
            // gives position 1 (zero-based); in "%12d" there is no $, so j stays put and the
            // digits are read again as a width.
            qsizetype k = j;
            int value = 0;
            while (k < n && format.at(k).isDigit())
                value = value * 10 + format.at(k++).digitValue();
            if (k > j && k < n && format.at(k) == QLatin1Char('$')) {
                position = value - 1;
                j = k + 1;
            }
        }
        // Flags, width and precision.
        int precision = -1;
        // Flags and width are stepped over and have no effect on the result: "%05d" with 42 gives
        // "42".
        while (j < n && (format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('+') ||
                         format.at(j) == QLatin1Char(' ') || format.at(j) == QLatin1Char('0')))
            ++j;
        while (j < n && format.at(j).isDigit())
            ++j;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < n && format.at(j).isDigit())
                precision = precision * 10 + format.at(j++).digitValue();
        }
        while (j < n && (format.at(j) == QLatin1Char('l') || format.at(j) == QLatin1Char('h') ||
                         format.at(j) == QLatin1Char('q') || format.at(j) == QLatin1Char('z')))
            ++j;
        // The format ended inside a placeholder, as in "size %.2": the rest is copied as it
        // stands, from the % on.
        if (j >= n) {
            out.append(format.mid(i));
            break;
        }
        const QChar conv = format.at(j);
        // Only placeholders without a position advance the counter, so in "%2$@ %@" the second one
        // takes argument 0.
        const qsizetype index = position >= 0 ? position : next++;
        const QVariant arg = index < args.size() ? args.at(index) : QVariant();
        const bool have = index < args.size();
        switch (conv.unicode()) {
        case '@':
        case 's':
            if (have)
                out.append(valueText(arg));
            break;
        case 'd':
        case 'i':
            if (have)
                out.append(QString::number(arg.toLongLong()));
            break;
        case 'u':
            if (have)
                out.append(QString::number(arg.toULongLong()));
            break;
        case 'f':
            if (have)
                out.append(QString::number(arg.toDouble(), 'f', precision < 0 ? 6 : precision));
            break;
        case 'g':
            if (have)
                out.append(QString::number(arg.toDouble(), 'g', precision < 0 ? 6 : precision));
            break;
        default:
            // An unknown conversion is copied unchanged, though without a position it has used up
            // an argument: "%x %d" with 1 and 2 gives "%x 2".
            out.append(format.mid(i, j - i + 1));
            break;
        }
        i = j;
    }
    return out;
}

} // namespace platform
