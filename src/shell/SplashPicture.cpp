// SPDX-License-Identifier: MIT
#include "SplashPicture.h"

#include <QResource>
#include <QSysInfo>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace shell {

namespace {

constexpr char kSplashResource[] = ":/splash.jpg";

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoder with longjmp instead of ending the process as the default does.
struct JumpingErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

void stayQuiet(j_common_ptr, int) {}

// Where the rows go: filled in by the caller once the size is known.
struct Target {
    QImage image;
};

bool prepareTarget(Target* target, int width, int height) {
    // Rows of blue, green, red, padding bytes: Qt's native RGB32 on a little-endian machine.
    target->image = QImage(width, height, QImage::Format_RGB32);
    return !target->image.isNull();
}

// Only plain C data lives in this frame, so a longjmp out of libjpeg skips no destructor; the
// image is made by prepareTarget, which has returned before libjpeg can jump.
bool decodeInto(const unsigned char* data, unsigned long size, Target* target) {
    jpeg_decompress_struct info;
    JumpingErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    errors.manager.emit_message = stayQuiet;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || !prepareTarget(target, static_cast<int>(info.output_width),
                                                      static_cast<int>(info.output_height))) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target->image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

QImage decodeJpeg(const QByteArray& jpeg) {
    if (jpeg.isEmpty()) {
        return {};
    }
    Target target;
    if (!decodeInto(reinterpret_cast<const unsigned char*>(jpeg.constData()),
                    static_cast<unsigned long>(jpeg.size()), &target)) {
        return {};
    }
    return target.image;
}

QImage splashPicture() {
    const QString path = QString::fromLatin1(kSplashResource);
    // The bytes compiled into the program, read in place when rcc stored them as they are.
    const QResource resource(path);
    const QByteArray bytes =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                      static_cast<qsizetype>(resource.size()))
            : QByteArray();
    const QImage decoded = decodeJpeg(bytes);
    return decoded.isNull() ? QImage(path) : decoded;
}

}  // namespace shell
