/*
 * Reads JPEG 2000 headers and pixels through openjpeg. A Decoder opens the file and reads its
 * headers on construction; info() stops there, while image() goes on through decode(), toImage()
 * and a last fitting to the wanted size. decode() needs a Decoder that is valid and runs once on
 * it, since it reads the stream to its end. Failures show as an invalid Decoder, false or a null
 * image.
 */
#include "platform/ImageSourceJp2.h"

#include "platform/ImageSourcePixels.h"

#include <QColorSpace>
#include <QFile>

#include <openjpeg.h>

#include <algorithm>

namespace platform {

namespace {

// Swallows openjpeg's messages; failures are told by return values alone.
void quiet(const char*, void*) {}

// One open decoder with its headers read; releases everything it holds.
class Decoder {
public:
    explicit Decoder(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // FF 4F FF 51 is how a bare codestream begins (the SOC and SIZ markers); other content is
        // tried as JP2 and fails at the header if it is not.
        const QByteArray head = file.read(4);
        const OPJ_CODEC_FORMAT codec = head == QByteArrayLiteral("\xff\x4f\xff\x51") ? OPJ_CODEC_J2K : OPJ_CODEC_JP2;
        file.close();
        m_stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_TRUE);
        m_codec = opj_create_decompress(codec);
        // Leaving early keeps the size at 0, which isValid() reports, and the destructor frees
        // whatever was made.
        if (!m_stream || !m_codec)
            return;
        opj_set_error_handler(m_codec, quiet, nullptr);
        opj_set_warning_handler(m_codec, quiet, nullptr);
        opj_set_info_handler(m_codec, quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(m_codec, &parameters) || !opj_read_header(m_stream, m_codec, &m_image) || !m_image
            || m_image->numcomps < 1)
            return;
        // The image may lie off the grid's origin: x0 = 100 and x1 = 1100 give a width of 1000.
        // These stay the full size even after a reduced decode.
        m_width = int(m_image->x1 - m_image->x0);
        m_height = int(m_image->y1 - m_image->y0);
    }
    ~Decoder()
    {
        if (m_image)
            opj_image_destroy(m_image);
        if (m_codec)
            opj_destroy_codec(m_codec);
        if (m_stream)
            opj_stream_destroy(m_stream);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool isValid() const { return m_width > 0 && m_height > 0 && m_image; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    opj_image_t* image() const { return m_image; }

    // Decodes, dropping resolution levels while the image stays at least
    // `maxSize` on its longer side.
    bool decode(int maxSize)
    {
        if (maxSize > 0) {
            opj_codestream_info_v2_t* info = opj_get_cstr_info(m_codec);
            const int levels = info ? int(info->m_default_tile_info.tccp_info
                                              ? info->m_default_tile_info.tccp_info[0].numresolutions
                                              : 1)
                                    : 1;
            opj_destroy_cstr_info(&info);
            int reduce = 0;
            // Each level halves the image: with a longer side of 4000 and `maxSize` 900, 2000 and
            // 1000 pass, 500 does not, so reduce is 2. The count of resolutions includes the full
            // one, hence the + 1.
            while (reduce + 1 < levels && (std::max(m_width, m_height) >> (reduce + 1)) >= maxSize)
                ++reduce;
            if (reduce > 0 && !opj_set_decoded_resolution_factor(m_codec, OPJ_UINT32(reduce)))
                return false;
        }
        return opj_decode(m_codec, m_stream, m_image) && opj_end_decompress(m_codec, m_stream);
    }

private:
    opj_stream_t* m_stream = nullptr;
    opj_codec_t* m_codec = nullptr;
    opj_image_t* m_image = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// Component `c` at (x, y) of an image of size (w, h), as 8 bits.
int sample(const opj_image_comp_t& comp, int x, int y, int w, int h)
{
    // Maps the pixel onto a component that may be subsampled: x = 999 of 1000 becomes 499 of 500.
    const int cx = int(qint64(x) * comp.w / w);
    const int cy = int(qint64(y) * comp.h / h);
    // 64 bits, so that a hostile precision cannot overflow the arithmetic.
    qint64 v = comp.data[size_t(cy) * comp.w + size_t(cx)];
    const int precision = std::clamp(int(comp.prec), 1, 32);
    // Signed samples are shifted to start at 0: at 8 bits, -128 becomes 0.
    if (comp.sgnd)
        v += qint64(1) << (precision - 1);
    // Keeps the top 8 bits, so 4095 at 12 bits gives 255.
    if (precision > 8)
        v >>= precision - 8;
    else if (precision < 8)
        v <<= 8 - precision;
    return int(std::clamp<qint64>(v, 0, 255));
}

QImage toImage(const opj_image_t* image)
{
    // The first component sets the size, already reduced when decode() dropped levels.
    const opj_image_comp_t& first = image->comps[0];
    const int w = int(first.w);
    const int h = int(first.h);
    if (!ImageSourcePixels::isAllowed(w, h))
        return {};
    // sample() indexes the data unchecked, so each component has to pass here first.
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        if (!image->comps[c].data || image->comps[c].w == 0 || image->comps[c].h == 0 || image->comps[c].prec < 1
            || image->comps[c].prec > 31)
            return {};
    const int colors = image->numcomps >= 3 ? 3 : 1;
    const bool alpha = image->numcomps == 2 || image->numcomps >= 4;
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
    QImage out(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = sample(image->comps[0], x, y, w, h);
            int g = r;
            int b = r;
            if (colors == 3) {
                g = sample(image->comps[1], x, y, w, h);
                b = sample(image->comps[2], x, y, w, h);
                if (ycc) {
                    // Chroma is centred on 128: luma 200 with a cr of 100 gives red 340, clamped
                    // to 255.
                    const int cb = g - 128;
                    const int cr = b - 128;
                    const int luma = r;
                    r = std::clamp(luma + int(1.402 * cr), 0, 255);
                    g = std::clamp(luma - int(0.344136 * cb + 0.714136 * cr), 0, 255);
                    b = std::clamp(luma + int(1.772 * cb), 0, 255);
                }
            }
            const int a = alpha ? sample(image->comps[colors == 3 ? 3 : 1], x, y, w, h) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    if (image->icc_profile_buf && image->icc_profile_len > 0)
        out.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(image->icc_profile_buf), int(image->icc_profile_len))));
    return out;
}

} // namespace

bool ImageSourceJp2::info(const QString& path, ImageSourceInfo* info)
{
    Decoder decoder(path);
    if (!decoder.isValid())
        return false;
    const opj_image_t* image = decoder.image();
    info->width = decoder.width();
    info->height = decoder.height();
    info->depth = int(image->comps[0].prec);
    info->hasAlpha = image->numcomps == 2 || image->numcomps >= 4;
    info->colorModel = image->numcomps >= 3 ? QStringLiteral("RGB") : QStringLiteral("Gray");
    // The bytes are copied because the decoder frees its image on return.
    if (image->icc_profile_buf && image->icc_profile_len > 0)
        info->iccProfile = QByteArray(reinterpret_cast<const char*>(image->icc_profile_buf), int(image->icc_profile_len));
    return true;
}

QImage ImageSourceJp2::image(const QString& path, int maxSize)
{
    Decoder decoder(path);
    // The full size is judged before any pixel is decoded, even if `maxSize` would reduce it;
    // toImage() judges the size that comes out.
    if (!decoder.isValid() || !ImageSourcePixels::isAllowed(decoder.width(), decoder.height())
        || !decoder.decode(maxSize))
        return {};
    return ImageSourcePixels::fittedImage(toImage(decoder.image()), maxSize);
}

} // namespace platform
