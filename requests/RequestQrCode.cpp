/*
 * Turns text into a QR symbol with libqrencode and paints its modules with QPainter. Image relies
 * on Encode, whose empty matrix on failure becomes a null image.
 */
#include "requests/RequestQrCode.h"

#include <qrencode.h>

#include <QPainter>

QrMatrix RequestQrCode::Encode(const std::string& text) {
    QrMatrix matrix;
    // Version 0 lets the library choose the symbol's size to fit the text. The result is the
    // caller's to release, once its modules are copied.
    QRcode* code = QRcode_encodeData(
        int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0; // bit 0: the module is dark
    QRcode_free(code);
    return matrix;
}

QImage RequestQrCode::Image(const std::string& text, int moduleSize) {
    const QrMatrix matrix = Encode(text);
    if (matrix.size == 0 || moduleSize < 1)
        return {};
    // Margins on both sides: 25 modules at 4 pixels give (25 + 8) * 4 = 132.
    const int side = (matrix.size + 2 * kQuietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.At(x, y))
                painter.fillRect((x + kQuietZone) * moduleSize, (y + kQuietZone) * moduleSize,
                                 moduleSize, moduleSize, Qt::black);
        }
    }
    return image;
}
