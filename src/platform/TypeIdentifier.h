#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// Uniform type identifiers of the file formats the system knows: one table of
// identifier, the identifiers it conforms to, its file-name extensions (the
// first is the preferred one), its MIME type and an English description.
//
// Every image format an image reader opens is in the table, and each one
// conforms (directly or through its parents) to "public.image"; camera raws
// conform to "public.camera-raw-image" as well. Identifiers are stored in the
// catalogue, so an identifier once in the table never changes.
//
// Identifiers and extensions are compared ignoring case. Extensions are given
// without the leading ".". All functions are thread-safe (the table is
// constant).
class TypeIdentifier {
public:
    struct Declaration {
        QString identifier;
        QStringList conformsTo;  // direct parents
        QStringList extensions;  // lower case, preferred first
        QString mimeType;        // empty for abstract types
        QString description;     // English; see description()
    };

    // The well-known identifiers the rest of the system names.
    static constexpr const char* image = "public.image";
    static constexpr const char* cameraRawImage = "public.camera-raw-image";
    static constexpr const char* jpeg = "public.jpeg";
    static constexpr const char* png = "public.png";
    static constexpr const char* tiff = "public.tiff";
    static constexpr const char* gif = "com.compuserve.gif";
    static constexpr const char* heic = "public.heic";
    static constexpr const char* eps = "com.adobe.encapsulated-postscript";
    static constexpr const char* illustrator = "com.adobe.illustrator.ai-image";
    static constexpr const char* photoshop = "com.adobe.photoshop-image";
    static constexpr const char* ico = "com.microsoft.ico";

    // Every declaration, in table order.
    static const QList<Declaration>& declarations();
    // The declaration of `identifier`, or nullptr when it is not declared.
    static const Declaration* declaration(const QString& identifier);
    static bool isDeclared(const QString& identifier) { return declaration(identifier) != nullptr; }

    // The preferred identifier of a file-name extension: the first declared
    // type that lists it. An extension no type lists gets a dynamic identifier
    // ("dyn.ext." and the extension in lower case) that conforms only to
    // itself and gives the extension back; an empty extension gives "".
    static QString preferredIdentifierForExtension(const QString& extension);
    // The identifier of a file path by its extension; when that is unknown or
    // missing and the file exists, by its content through the MIME database;
    // "" when neither finds a declared type.
    static QString identifierForPath(const QString& path);
    // The declared identifier whose MIME type is `mimeType` (or an alias of
    // it); "" when none.
    static QString identifierForMimeType(const QString& mimeType);

    // The preferred extension (the first listed), "" when the type has none.
    static QString preferredExtension(const QString& identifier);
    static QStringList extensions(const QString& identifier);
    static QString mimeType(const QString& identifier);

    // YES when `identifier` is `other` or conforms to it through the
    // parents, at any depth.
    static bool conformsTo(const QString& identifier, const QString& other);

    // The localised description ("JPEG image"); for an undeclared type the
    // description of its preferred extension's kind ("XYZ file") or "".
    static QString description(const QString& identifier);

    // Every declared identifier that conforms to "public.image" and has at
    // least one extension, in table order.
    static QStringList imageIdentifiers();
};

} // namespace platform
