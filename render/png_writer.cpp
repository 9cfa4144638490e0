// png_writer.cpp: PNG chunks around one zlib stream of unfiltered rows.
#include "render/png_writer.h"

#include "workbook/error.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace render {
namespace {

enum ColourType : unsigned char { grey = 0, rgb = 2, grey_alpha = 4, rgba = 6 };

workbook::Error out_of_memory()
{
    return workbook::Error("无法生成图片：内存不足。");
}

void put_u32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

void append_u32(std::string& out, std::uint32_t value)
{
    unsigned char bytes[4];
    put_u32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// `type` is four letters; the CRC covers the type and the data.
void append_chunk(std::string& out, const char* type, const unsigned char* data, std::size_t size)
{
    append_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    if (size > 0)
        out.append(reinterpret_cast<const char*>(data), size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4));
    append_u32(out, static_cast<std::uint32_t>(crc));
}

// cairo's pixel is a native-endian 32-bit word, A R G B from the top byte down, whatever the CPU.
std::uint32_t pixel(const unsigned char* row, int x)
{
    std::uint32_t word;
    std::memcpy(&word, row + 4 * static_cast<std::size_t>(x), 4);
    return word;
}

const unsigned char* row_of(const Image& image, int y)
{
    return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride);
}

// Premultiplied colours are equal exactly when the colours themselves are (at a given alpha, a
// larger premultiplied value always means a larger colour), so the test needs no division.
ColourType colour_type_of(const Image& image)
{
    std::uint32_t differences = 0, alpha = 0xFF;
    for (int y = 0; y < image.height && !(differences != 0 && alpha != 0xFF); ++y) {
        const unsigned char* row = row_of(image, y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t word = pixel(row, x);
            // The low 16 bits compare blue with green and green with red.
            differences |= (word ^ (word >> 8)) & 0xFFFF;
            alpha &= word >> 24;
        }
    }
    if (alpha != 0xFF)
        return differences != 0 ? rgba : grey_alpha;
    return differences != 0 ? rgb : grey;
}

unsigned unpremultiply(unsigned channel, unsigned alpha)
{
    return std::min(255U, (channel * 255 + alpha / 2) / alpha);
}

// One row of samples as PNG orders them: R G B (or the grey level), then alpha.
template <bool colour, bool translucent>
void convert_row(const unsigned char* in, int width, unsigned char* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t word = pixel(in, x);
        unsigned alpha = word >> 24, red = (word >> 16) & 0xFF, green = (word >> 8) & 0xFF, blue = word & 0xFF;
        if constexpr (translucent) {
            if (alpha == 0) {
                red = green = blue = 0;
            } else if (alpha != 0xFF) {
                red = unpremultiply(red, alpha);
                green = unpremultiply(green, alpha);
                blue = unpremultiply(blue, alpha);
            }
        }
        if constexpr (colour) {
            *out++ = static_cast<unsigned char>(red);
            *out++ = static_cast<unsigned char>(green);
            *out++ = static_cast<unsigned char>(blue);
        } else {
            *out++ = static_cast<unsigned char>(green);
        }
        if constexpr (translucent)
            *out++ = static_cast<unsigned char>(alpha);
    }
}

// A zlib stream appended to `out` as IDAT chunks of at most 64 KiB, so that no chunk nears the
// format's 2 GiB limit however large the image.
class IdatStream {
public:
    explicit IdatStream(std::string& out) : out_(out)
    {
        // Level 1: a sheet is mostly flat runs and repeated rows, which the fastest level already
        // finds; on a slip, level 6 takes three and a half times as long for a file a fifth smaller.
        const int status = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (status == Z_MEM_ERROR)
            throw out_of_memory();
        if (status != Z_OK)
            throw workbook::Error("无法生成图片：压缩库无法使用。");
    }
    ~IdatStream() { deflateEnd(&stream_); }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    void write(const unsigned char* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }
    void finish() { run(nullptr, 0, Z_FINISH); }

private:
    void run(const unsigned char* data, std::size_t size, int flush)
    {
        // zlib's interface predates const; it never writes through next_in.
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            stream_.next_out = buffer_.data() + used_;
            stream_.avail_out = static_cast<uInt>(buffer_.size() - used_);
            const int status = deflate(&stream_, flush);
            used_ = buffer_.size() - stream_.avail_out;
            if (status == Z_STREAM_ERROR)
                throw workbook::Error("无法生成图片：压缩出错。");
            if (used_ == buffer_.size()) {
                emit();
                continue;
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_in == 0)
                break;
        }
        if (flush == Z_FINISH && used_ > 0)
            emit();
    }

    void emit()
    {
        append_chunk(out_, "IDAT", buffer_.data(), used_);
        used_ = 0;
    }

    std::string& out_;
    z_stream stream_{};
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(64 * 1024);
    std::size_t used_ = 0;
};

std::string encode(const Image& image, double pixels_per_inch)
{
    const ColourType type = colour_type_of(image);
    const bool colour = type == rgb || type == rgba;
    const bool translucent = type == grey_alpha || type == rgba;
    std::string out("\x89PNG\r\n\x1a\n", 8);

    unsigned char header[13] = {};
    put_u32(header, static_cast<std::uint32_t>(image.width));
    put_u32(header + 4, static_cast<std::uint32_t>(image.height));
    header[8] = 8;  // bits per sample
    header[9] = type;
    append_chunk(out, "IHDR", header, sizeof header);

    // So that a viewer or a printer shows the picture at the sheet's own size whatever the scale.
    if (pixels_per_inch > 0 && std::isfinite(pixels_per_inch)) {
        const double per_metre = std::clamp(std::round(pixels_per_inch / 0.0254), 1.0, 2147483647.0);
        unsigned char physical[9] = {};
        put_u32(physical, static_cast<std::uint32_t>(per_metre));
        put_u32(physical + 4, static_cast<std::uint32_t>(per_metre));
        physical[8] = 1;  // the unit is the metre
        append_chunk(out, "pHYs", physical, sizeof physical);
    }

    const std::size_t channels = (colour ? 3 : 1) + (translucent ? 1 : 0);
    // Filter type None, the leading 0, on every row: the search among the five filters is most of
    // what libpng spends, and on flat pixels it gains little.
    std::vector<unsigned char> line(1 + channels * static_cast<std::size_t>(image.width), 0);
    void (*const convert)(const unsigned char*, int, unsigned char*) =
        type == grey         ? convert_row<false, false>
        : type == rgb        ? convert_row<true, false>
        : type == grey_alpha ? convert_row<false, true>
                             : convert_row<true, true>;
    {
        IdatStream idat(out);
        for (int y = 0; y < image.height; ++y) {
            convert(row_of(image, y), image.width, line.data() + 1);
            idat.write(line.data(), line.size());
        }
        idat.finish();
    }
    append_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace

std::string encode_png(const Image& image, double pixels_per_inch)
{
    try {
        return encode(image, pixels_per_inch);
    } catch (const std::bad_alloc&) {
        throw out_of_memory();
    }
}

}  // namespace render
