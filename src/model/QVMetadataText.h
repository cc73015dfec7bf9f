#pragma once

#include <QString>
#include <QVariant>

// The display texts of stored metadata values: units, EXIF 2.2
// enumerations, flash codes and GPS references, each enumeration entry and
// unit name by its localisation key. Reached as QVGroupItem::stringWithDbKey
// and QVGroupItem::descriptionWithDbKey. Stateless; any thread.
struct QVMetadataText {
    // The label of a catalogue key: "" for none, else its localised text.
    static QString descriptionWithDbKey(const QString& key);
    // The text of a value stored under `key`; a key without a rule, a value
    // a rule does not accept and an unlisted code give the value's own text
    // ("" for unlisted "SceneType" and "FileSource" codes).
    static QString stringWithDbKey(const QString& key, const QVariant& value);

    // The value's own text: a text unchanged, a number in its shortest form.
    static QString valueText(const QVariant& value);
    // Keywords joined by ",", sorted ignoring case.
    static QString sortedKeywords(const QString& keywords);
    // Two decimals: the value plus 0.005, times 100, truncated (at least 0),
    // over 100.
    static double unsignedRounding(double value);
    // Two decimals away from zero by half a hundredth, truncated towards
    // zero.
    static double signedRounding(double value);
    // printf's "%g" (at most six significant digits) filled into `format`.
    static QString formatG(const char* format, double value);
};
