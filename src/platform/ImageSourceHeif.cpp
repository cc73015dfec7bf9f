/*
 * Reads the HEIF family of files through libheif: it counts a file's images, describes one,
 * decodes one to a QImage and hands out the raw Exif and XMP blocks. Each entry point builds its
 * own Heif object, which opens the file, selects an image and releases everything when the call
 * ends, so calls share nothing but the library's one-time initialisation. A null handle is the
 * sign of any failure, and the entry points that need an image check it before using the object
 * further. Index 0 stands for the primary image throughout.
 */
#include "platform/ImageSourceHeif.h"

#include "platform/ImageSourceExiv.h"
#include "platform/ImageSourcePixels.h"

#include <QColorSpace>
#include <QFile>

#include <libheif/heif.h>

#include <mutex>
#include <vector>

namespace platform {

namespace {

// The largest side libheif is asked to decode.
constexpr int kMaxSide = 65536;

// The file's context and one image handle; releases both.
class Heif {
public:
    // A failure at any step returns early and leaves the handle null; the destructor then frees
    // whatever was already made. A negative index stops after counting, without opening an image.
    Heif(const QString& path, int index)
    {
        static std::once_flag once;
        // libheif is initialised once per process, even when several threads build their first
        // Heif at the same time.
        std::call_once(once, [] { heif_init(nullptr); });
        m_context = heif_context_alloc();
        if (!m_context)
            return;
        // Has to be set before the file is read, so that the limit already holds while the file is
        // parsed.
        heif_context_set_maximum_image_size_limit(m_context, kMaxSide);
        if (heif_context_read_from_file(m_context, QFile::encodeName(path).constData(), nullptr).code
            != heif_error_Ok)
            return;
        const int count = heif_context_get_number_of_top_level_images(m_context);
        // An implausible count is treated like no images at all, which also bounds the list
        // allocated below.
        if (count <= 0 || count > 4096)
            return;
        m_count = count;
        if (index < 0)
            return;
        heif_item_id primary = 0;
        if (heif_context_get_primary_image_ID(m_context, &primary).code != heif_error_Ok)
            return;
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        heif_context_get_list_of_top_level_image_IDs(m_context, ids.data(), count);
        // Moves the primary image to the front and keeps the order of the rest: ids 10, 20, 30
        // with primary 20 become 20, 10, 30. The index is then checked against this list rather
        // than `count`, as the list would be one longer if the primary were not among the ids.
        std::erase(ids, primary);
        ids.insert(ids.begin(), primary);
        if (index >= int(ids.size()))
            return;
        if (heif_context_get_image_handle(m_context, ids[size_t(index)], &m_handle).code != heif_error_Ok)
            m_handle = nullptr;
    }
    // The handle goes first, then the context it came from.
    ~Heif()
    {
        if (m_handle)
            heif_image_handle_release(m_handle);
        if (m_context)
            heif_context_free(m_context);
    }
    // A copy would release the same handle and context twice.
    Heif(const Heif&) = delete;
    Heif& operator=(const Heif&) = delete;

    int count() const { return m_count; }
    // Null when no image was opened. The object keeps ownership, so the pointer must not outlive
    // it.
    heif_image_handle* handle() const { return m_handle; }

    // The first metadata block of `type` (and content type), or empty.
    QByteArray block(const char* type, const char* contentType = nullptr) const
    {
        // Expects an open handle; the callers test handle() first. More than 64 blocks of the type
        // are treated as none.
        const int count = heif_image_handle_get_number_of_metadata_blocks(m_handle, type);
        if (count <= 0 || count > 64)
            return {};
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        heif_image_handle_get_list_of_metadata_block_IDs(m_handle, type, ids.data(), count);
        for (heif_item_id id : ids) {
            // The type "mime" can hold all sorts of content, so XMP is recognised by its content
            // type as well.
            if (contentType) {
                const char* content = heif_image_handle_get_metadata_content_type(m_handle, id);
                if (!content || qstrcmp(content, contentType) != 0)
                    continue;
            }
            const size_t size = heif_image_handle_get_metadata_size(m_handle, id);
            // An empty block, or one above 64 MiB, is passed over, and so is one that cannot be
            // read; the next matching block gets its chance.
            if (size == 0 || size > (size_t(64) << 20))
                continue;
            QByteArray data(qsizetype(size), Qt::Uninitialized);
            if (heif_image_handle_get_metadata(m_handle, id, data.data()).code == heif_error_Ok)
                return data;
        }
        return {};
    }

    // The Exif block from its TIFF header on.
    QByteArray exif() const
    {
        const QByteArray data = block("Exif");
        if (data.size() < 8)
            return {};
        const auto* p = reinterpret_cast<const uchar*>(data.constData());
        // The block opens with a big-endian offset, counted from the end of these four bytes, to
        // the TIFF header. With 00 00 00 06 followed by "Exif\0\0", the TIFF data starts at byte 4
        // + 6 = 10.
        const quint32 offset = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        // The size check above keeps the subtraction from going below zero.
        if (offset > quint32(data.size() - 4))
            return {};
        QByteArray tiff = data.mid(4 + qsizetype(offset));
        // Some blocks have an offset of 0 yet still start with the "Exif\0\0" prefix; it is
        // dropped because readBlocks() wants the data to begin at the TIFF header.
        if (tiff.startsWith(QByteArrayLiteral("Exif\0\0")))
            tiff.remove(0, 6);
        return tiff;
    }

    // Empty when the image has no raw profile, when it is larger than 16 MiB, or when reading it
    // fails.
    QByteArray iccProfile() const
    {
        const size_t size = heif_image_handle_get_raw_color_profile_size(m_handle);
        if (size == 0 || size > (size_t(16) << 20))
            return {};
        QByteArray profile(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(m_handle, profile.data()).code != heif_error_Ok)
            return {};
        return profile;
    }

private:
    heif_context* m_context = nullptr;
    heif_image_handle* m_handle = nullptr;
    // Set as soon as the images are counted, so it is valid even when no handle was opened; 0 if
    // the file could not be read.
    int m_count = 0;
};

// The container's transformations are applied to the pixels, so the
// metadata must not ask for a further rotation.
void markUpright(QVariantMap* metadata)
{
    const QString tiffKey = QStringLiteral("{TIFF}");
    QVariantMap tiff = metadata->value(tiffKey).toMap();
    if (!tiff.contains(QStringLiteral("Orientation")))
        return;
    // Only an orientation already present is changed, none is added. toMap() gave a copy, so the
    // sub-dictionary has to be stored back.
    tiff.insert(QStringLiteral("Orientation"), 1);
    metadata->insert(tiffKey, tiff);
}

} // namespace

int ImageSourceHeif::imageCount(const QString& path)
{
    return Heif(path, -1).count();
}

// Fills `info` from the handle alone, without decoding pixels. When the image cannot be opened it
// answers false and leaves both outputs as they were.
bool ImageSourceHeif::info(const QString& path, int index, ImageSourceInfo* info, QVariantMap* metadata)
{
    Heif heif(path, index);
    heif_image_handle* handle = heif.handle();
    if (!handle)
        return false;
    info->width = heif_image_handle_get_width(handle);
    info->height = heif_image_handle_get_height(handle);
    info->hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    // libheif answers a negative number for an undefined bit depth; it is stored as 0.
    info->depth = qMax(0, heif_image_handle_get_luma_bits_per_pixel(handle));
    info->colorModel = QStringLiteral("RGB");
    info->iccProfile = heif.iccProfile();
    *metadata = ImageSourceExiv::readBlocks(heif.exif(), heif.block("mime", "application/rdf+xml"));
    markUpright(metadata);
    return info->isValid();
}

QImage ImageSourceHeif::image(const QString& path, int index, int maxSize)
{
    Heif heif(path, index);
    heif_image_handle* handle = heif.handle();
    // The size is checked on the handle, before the costly decoding starts.
    if (!handle
        || !ImageSourcePixels::isAllowed(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)))
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_decoding_options* options = heif_decoding_options_alloc();
    // Deeper images are reduced to 8 bits per channel, which the 3 or 4 bytes per pixel assumed
    // below depend on.
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               options);
    // Freed before the error is examined, so the early return does not leak the options.
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok || !decoded)
        return {};
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    QImage image;
    // The stride must hold a full row: 100 pixels with alpha need at least 400 bytes. The QImage
    // merely wraps libheif's memory, so copy() is needed before the decoded image is released on
    // the next step.
    if (plane && width > 0 && height > 0 && stride >= width * (alpha ? 4 : 3))
        image = QImage(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    heif_image_release(decoded);
    if (image.isNull())
        return {};
    // Decoding does not convert to another profile here, so the file's own is attached to tell
    // what the pixel values mean.
    const QByteArray profile = heif.iccProfile();
    if (!profile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(profile));
    return ImageSourcePixels::fittedImage(image, maxSize);
}

// Gives the primary image's blocks. If the image cannot be opened the outputs are left untouched;
// otherwise both are overwritten, with an empty array for a block the file lacks.
void ImageSourceHeif::metadataBlocks(const QString& path, QByteArray* exif, QByteArray* xmp)
{
    Heif heif(path, 0);
    if (!heif.handle())
        return;
    *exif = heif.exif();
    *xmp = heif.block("mime", "application/rdf+xml");
}

} // namespace platform
