/*
 * Writes a protobuf movie by hand and compresses it. DrawSvga encodes the picture as PNG, builds
 * the parameters, image and sprite in separate Proto buffers and nests them in the movie. An inner
 * message must be complete before it is nested, because its length is written ahead of its bytes.
 */
#include "tools/platformserver/svga.h"

#include <QBuffer>
#include <QtMath>

#include <cstring>

namespace platform_web {

namespace {

// Protobuf writing, only what the movie needs.
class Proto {
public:
    // Seven bits a byte, lowest first, with the top bit set on all but the last byte: 300 becomes
    // AC 02.
    void Varint(uint64_t v)
    {
        while (v >= 0x80) {
            out.append(char((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out.append(char(v));
    }
    // The low three bits tell how the value is stored: 0 varint, 2 length and bytes, 5 four bytes.
    // Field 3 as bytes gives 3 * 8 + 2 = 26.
    void Key(int field, int wire) { Varint(uint64_t(field) << 3 | uint64_t(wire)); }
    void Float(int field, float v)
    {
        Key(field, 5);
        char b[4];
        std::memcpy(b, &v, 4); // little-endian machine, as the format wants
        out.append(b, 4);
    }
    void Int(int field, int v)
    {
        Key(field, 0);
        Varint(uint64_t(uint32_t(v)));
    }
    void Bytes(int field, const QByteArray& v)
    {
        Key(field, 2);
        Varint(uint64_t(v.size()));
        out.append(v);
    }
    QByteArray out;
};

QByteArray Frame(float alpha, float w, float h, float scale, float angle, float cx, float cy)
{
    Proto layout;
    layout.Float(1, 0);
    layout.Float(2, 0);
    layout.Float(3, w);
    layout.Float(4, h);
    // Rotate and scale about the picture's centre, then move it to (cx, cy).
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    Proto transform;
    transform.Float(1, c);
    transform.Float(2, s);
    transform.Float(3, -s);
    transform.Float(4, c);
    // The offset is the target centre less the turned and scaled half size: at angle 0, scale 1, w
    // 100 and cx 200 it is 150.
    transform.Float(5, cx - (c * w / 2 - s * h / 2));
    transform.Float(6, cy - (s * w / 2 + c * h / 2));
    Proto frame;
    frame.Float(1, alpha);
    frame.Bytes(2, layout.out);
    frame.Bytes(3, transform.out);
    return frame.out;
}

} // namespace

QByteArray DrawSvga(const QImage& picture, int width, int height, int fps, int frames)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    Proto params;
    params.Float(1, float(width));
    params.Float(2, float(height));
    params.Int(3, fps);
    params.Int(4, frames);

    Proto image;
    // The sprite finds its image by this key, so both names must stay equal.
    image.Bytes(1, "picture");
    image.Bytes(2, png);

    Proto sprite;
    sprite.Bytes(1, "picture");
    const float w = float(picture.width()), h = float(picture.height());
    for (int i = 0; i < frames; ++i) {
        // t runs from 0 to 1 with both ends included; the test avoids a division by zero for a
        // single frame. With 11 frames, i = 1 gives t 0.1, alpha 0.5, scale 0.6 and a turn of 36
        // degrees.
        const float t = frames > 1 ? float(i) / float(frames - 1) : 1.0f;
        const float alpha = t < 0.2f ? t / 0.2f : t > 0.8f ? (1.0f - t) / 0.2f : 1.0f;
        const float scale = 0.5f + t;
        const float angle = float(M_PI) * 2 * t;
        sprite.Bytes(2, Frame(alpha, w, h, scale, angle, float(width) / 2, float(height) / 2));
    }

    Proto movie;
    movie.Bytes(1, "2.0");
    movie.Bytes(2, params.out);
    movie.Bytes(3, image.out);
    movie.Bytes(4, sprite.out);
    // qCompress puts the length in front of the zlib stream; the format has none.
    return qCompress(movie.out, 9).mid(4);
}

} // namespace platform_web
