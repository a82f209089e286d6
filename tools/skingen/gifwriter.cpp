/*
 * Encodes a list of images as a GIF, animated when there is more than one. The frames are first
 * brought to one pixel format, then a single palette is built over all of them, and each frame is
 * turned into palette indices, compressed and appended to a buffer that is written to disk at the
 * end. Palette building and index lookup must treat a pixel identically (same alpha limit, same
 * blend on white, same key), or the lookup meets a key without an index.
 */
#include "tools/skingen/gifwriter.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

// Colour reduced to 5 bits per channel: the key of the histogram.
int Key555(QRgb c)
{
    // Keeps the top five bits of each channel, giving keys 0 to 32767: (255, 128, 0) becomes 31 <<
    // 10 | 16 << 5 | 0 = 32256.
    return ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
}

// GIF pixels are either opaque or transparent, so partial alpha is blended into white: black at
// alpha 128 gives (0 + 255 * 127) / 255 = 127. The formula expects colours not premultiplied by
// alpha.
QRgb OnWhite(QRgb c)
{
    const int a = qAlpha(c);
    auto mix = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
    return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

struct Palette {
    std::vector<QRgb> colours;           // index 0 is the transparent entry
    std::vector<int> indexOfKey;         // 32768 entries, -1 when unused
};

// Popularity palette over the 5-bit histogram: the 255 most frequent bins,
// each represented by the mean of its pixels; other bins map to the nearest.
Palette BuildPalette(const QVector<QImage>& frames)
{
    std::vector<long long> count(32768, 0), sr(32768, 0), sg(32768, 0), sb(32768, 0);
    for (const QImage& f : frames) {
        for (int y = 0; y < f.height(); ++y) {
            // Reading the row as QRgb relies on the 32-bit ARGB format that WriteGif converts to
            // first.
            const QRgb* line = reinterpret_cast<const QRgb*>(f.constScanLine(y));
            for (int x = 0; x < f.width(); ++x) {
                if (qAlpha(line[x]) < 128)
                    continue;
                const QRgb c = OnWhite(line[x]);
                const int k = Key555(c);
                ++count[k];
                sr[k] += qRed(c); sg[k] += qGreen(c); sb[k] += qBlue(c);
            }
        }
    }
    std::vector<int> used;
    for (int k = 0; k < 32768; ++k)
        if (count[k] > 0)
            used.push_back(k);
    // Bins with equal counts keep their key order, so the same input gives the same palette.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return count[a] > count[b]; });

    Palette p;
    p.colours.push_back(qRgb(255, 255, 255));
    p.indexOfKey.assign(32768, -1);
    const size_t kept = std::min<size_t>(used.size(), 255);
    for (size_t i = 0; i < kept; ++i) {
        const int k = used[i];
        p.colours.push_back(qRgb(int(sr[k] / count[k]), int(sg[k] / count[k]), int(sb[k] / count[k])));
        // Shifted by one because index 0 is the transparent entry; with 255 bins kept, the highest
        // index is 255 and still fits a byte.
        p.indexOfKey[k] = int(i) + 1;
    }
    for (size_t i = kept; i < used.size(); ++i) {
        const int k = used[i];
        const int r = int(sr[k] / count[k]), g = int(sg[k] / count[k]), b = int(sb[k] / count[k]);
        int best = 1;
        long long bestDist = -1;
        for (size_t j = 1; j < p.colours.size(); ++j) {
            const QRgb c = p.colours[j];
            // Squared distance weighted 3 : 4 : 2 for red, green and blue: a difference of 10
            // costs 400 in green but 200 in blue. On a tie the earlier, more frequent colour wins.
            const long long d = (qRed(c) - r) * (qRed(c) - r) * 3 + (qGreen(c) - g) * (qGreen(c) - g) * 4
                                + (qBlue(c) - b) * (qBlue(c) - b) * 2;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = int(j);
            }
        }
        p.indexOfKey[k] = best;
    }
    return p;
}

// Packs codes of varying width into bytes, lowest bit first, as GIF requires. Put(256, 9) emits
// 0x00 and keeps one bit; Put(5, 9) then emits 0x0B and keeps two.
class BitWriter {
public:
    void Put(int code, int bits)
    {
        acc |= uint32_t(code) << nbits;
        nbits += bits;
        while (nbits >= 8) {
            bytes.push_back(char(acc & 0xff));
            acc >>= 8;
            nbits -= 8;
        }
    }
    QByteArray Finish()
    {
        // The last partial byte is padded with zero bits.
        if (nbits > 0)
            bytes.push_back(char(acc & 0xff));
        acc = 0;
        nbits = 0;
        return bytes;
    }

private:
    QByteArray bytes;
    uint32_t acc = 0;
    int nbits = 0;
};

// LZW with 8-bit minimum code size; the table is cleared when it is full.
QByteArray Lzw(const std::vector<uint8_t>& pixels)
{
    const int minCodeSize = 8;
    const int clearCode = 1 << minCodeSize;
    // next[code][pixel] is the code for that sequence extended by the pixel. Zero can mean "none"
    // because new codes start at 258.
    std::vector<std::array<uint16_t, 256>> next(4096);
    auto reset = [&]() {
        for (auto& n : next)
            n.fill(0);
    };
    reset();
    BitWriter out;
    int codeSize = minCodeSize + 1;
    int maxCode = clearCode + 1;
    out.Put(clearCode, codeSize);
    int cur = -1;
    for (uint8_t px : pixels) {
        if (cur < 0) {
            cur = px;
        } else if (next[cur][px] != 0) {
            cur = next[cur][px];
        } else {
            out.Put(cur, codeSize);
            ++maxCode;
            next[cur][px] = uint16_t(maxCode);
            // Code 512 no longer fits nine bits, so assigning it widens the codes to ten.
            if (maxCode >= (1 << codeSize))
                ++codeSize;
            // Twelve bits is the GIF limit, so the table starts afresh before a code 4096 is
            // needed.
            if (maxCode == 4095) {
                out.Put(clearCode, codeSize);
                reset();
                codeSize = minCodeSize + 1;
                maxCode = clearCode + 1;
            }
            cur = px;
        }
    }
    out.Put(cur, codeSize);
    out.Put(clearCode, codeSize);
    out.Put(clearCode + 1, minCodeSize + 1);
    return out.Finish();
}

void PutU16(QByteArray& b, int v)
{
    b.push_back(char(v & 0xff));
    b.push_back(char((v >> 8) & 0xff));
}

} // namespace

bool WriteGif(const QString& path, const QVector<QImage>& input, int delayCs)
{
    if (input.isEmpty())
        return false;
    QVector<QImage> frames;
    for (const QImage& f : input)
        frames.push_back(f.convertToFormat(QImage::Format_ARGB32));
    // The first frame sets the size for the file; the others must match it, as w by h pixels are
    // read from each.
    const int w = frames[0].width(), h = frames[0].height();
    const Palette pal = BuildPalette(frames);

    QByteArray gif("GIF89a");
    PutU16(gif, w);
    PutU16(gif, h);
    gif.push_back(char(0xF7)); // global table of 256 entries, 8-bit colour
    gif.push_back(char(0));    // background: the transparent entry
    gif.push_back(char(0));
    // The header announces 256 colours, so a shorter palette is padded with black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < int(pal.colours.size()) ? pal.colours[size_t(i)] : qRgb(0, 0, 0);
        gif.push_back(char(qRed(c)));
        gif.push_back(char(qGreen(c)));
        gif.push_back(char(qBlue(c)));
    }
    if (frames.size() > 1) {
        gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        PutU16(gif, 0); // loop forever
        gif.push_back(char(0));
    }
    for (const QImage& f : frames) {
        gif.append("\x21\xF9\x04", 3);
        gif.push_back(char((2 << 2) | 1)); // restore to background, transparency on
        PutU16(gif, frames.size() > 1 ? delayCs : 0);
        gif.push_back(char(0));            // transparent index
        gif.push_back(char(0));
        gif.push_back(char(0x2C));
        PutU16(gif, 0);
        PutU16(gif, 0);
        PutU16(gif, w);
        PutU16(gif, h);
        gif.push_back(char(0));
        std::vector<uint8_t> pixels;
        pixels.reserve(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(f.constScanLine(y));
            for (int x = 0; x < w; ++x)
                pixels.push_back(qAlpha(line[x]) < 128 ? 0 : uint8_t(pal.indexOfKey[size_t(Key555(OnWhite(line[x])))]));
        }
        gif.push_back(char(8));
        const QByteArray data = Lzw(pixels);
        // GIF data comes in blocks of at most 255 bytes, each led by its length: 600 bytes become
        // 255, 255 and 90, followed by the zero block that ends them.
        for (int pos = 0; pos < data.size(); pos += 255) {
            const int n = std::min(255, data.size() - pos);
            gif.push_back(char(n));
            gif.append(data.constData() + pos, n);
        }
        gif.push_back(char(0));
    }
    gif.push_back(char(0x3B));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A failed or short write gives a different count and is reported as false.
    return file.write(gif) == gif.size();
}
