#pragma once

#include "scan/QVImageImporterProtocol.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A reader class as the registry holds it: its class operations, callable
// without an instance. of<Reader>() makes the entry of a class that has the
// class operations QVImageImporterProtocol names.
struct QVImageImporterClass {
    using Importer = std::shared_ptr<QVImageImporterProtocol>;

    QString className;
    // The types the class reads; none leaves the class without types this
    // time (the registry asks again next time).
    std::function<std::optional<QStringList>()> typeIdentifiers;
    std::function<bool()> isVector;
    // The reader for a file of the given type (as the registry read it from
    // the file), or null when the class cannot open it.
    std::function<Importer(const QString& path, const QString& typeIdentifier)> initWithImagePath;

    template <class Reader>
    static QVImageImporterClass of(const QString& className)
    {
        return {className,
                [] { return std::optional<QStringList>(Reader::typeIdentifiers()); },
                [] { return Reader::isVector(); },
                [](const QString& path, const QString& typeIdentifier) -> Importer {
                    if constexpr (requires { Reader::initWithImagePath(path, typeIdentifier); })
                        return Reader::initWithImagePath(path, typeIdentifier);
                    else
                        return Reader::initWithImagePath(path);
                }};
    }
};
