// What a power cut takes from the files of OsCreateNewFile and
// OsOpenFileForUpdate: every change made since the file's last
// OsFlushFile. FlushFileBuffers hands the whole file's cached bytes to the
// disk, whichever handle wrote them, so the durable image is kept per file
// (device and inode), not per handle, and outlives the handle's close: a
// close flushes nothing on Windows.
//
// Each such file's image is taken when it is created (empty), when it is
// first opened for update in this process (as it was), and at every flush;
// the fault form "end N" (faults.cpp) puts every image back before the
// process ends, so that bytes written, overwritten or cut off since then
// are gone, as a power cut may leave them. An image larger than the buffer
// keeps only its size: the file is then cut back to it, which drops what
// was appended (the journal only appends). A file no longer at its path (it
// was deleted or replaced) is left alone: the name change is the file
// system's own, kept across the cut. The log files' opens are not kept:
// what their writes leave after a power cut is not a question the utility
// asks.
#include "backend.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine.h"

namespace {

enum {
    kMaxTrackedFiles = 16,
    kImageBytes = 32768
};

struct DurableImage {
    int used;
    dev_t device;
    ino_t inode;
    char hostPath[MACHINE_HOST_PATH];
    int whole;       // bytes holds the image; else only size is known
    uint32_t size;
    char bytes[kImageBytes];
};

DurableImage images[kMaxTrackedFiles];

DurableImage* ImageOf(dev_t device, ino_t inode) {
    for (DurableImage& image : images)
        if (image.used && image.device == device && image.inode == inode) return &image;
    return nullptr;
}

// The file's present bytes become its durable image.
int TakeImage(DurableImage* image, int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size > 0xFFFFFFFFll) return 0;
    image->size = static_cast<uint32_t>(info.st_size);
    image->whole = info.st_size <= kImageBytes;
    if (!image->whole) return 1;
    size_t done = 0;
    while (done < image->size) {
        ssize_t got = pread(fd, image->bytes + done, image->size - done, static_cast<off_t>(done));
        if (got <= 0) return 0;
        done += static_cast<size_t>(got);
    }
    return 1;
}

void PutBack(const DurableImage& image) {
    int fd = open(image.hostPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_dev == image.device && info.st_ino == image.inode) {
        size_t done = 0;
        while (image.whole && done < image.size) {
            ssize_t put = pwrite(fd, image.bytes + done, image.size - done, static_cast<off_t>(done));
            if (put <= 0) break;
            done += static_cast<size_t>(put);
        }
        if (ftruncate(fd, static_cast<off_t>(image.size)) != 0) {
            // Nothing more can be done for a process that ends now.
        }
    }
    close(fd);
}

}  // namespace

int UnflushedTrack(int fd, const char* hostPath, int created) {
    struct stat info;
    if (fstat(fd, &info) != 0 || strlen(hostPath) >= MACHINE_HOST_PATH) return 0;
    DurableImage* image = ImageOf(info.st_dev, info.st_ino);
    // A file made just now is new whatever an earlier file of that inode
    // left; an existing one keeps the image of its earlier handles, whose
    // unflushed bytes are still unflushed.
    if (image && !created) {
        strcpy(image->hostPath, hostPath);
        return 1;
    }
    for (DurableImage& slot : images) {
        if (image) break;
        if (!slot.used) image = &slot;
    }
    if (!image) return 0;
    memset(image, 0, sizeof *image);
    image->used = 1;
    image->device = info.st_dev;
    image->inode = info.st_ino;
    strcpy(image->hostPath, hostPath);
    if (!TakeImage(image, fd)) {
        image->used = 0;
        return 0;
    }
    return 1;
}

int UnflushedFlushed(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return 0;
    DurableImage* image = ImageOf(info.st_dev, info.st_ino);
    return !image || TakeImage(image, fd);
}

void UnflushedRenamed(const char* newHostPath) {
    struct stat info;
    if (stat(newHostPath, &info) != 0 || strlen(newHostPath) >= MACHINE_HOST_PATH) return;
    DurableImage* image = ImageOf(info.st_dev, info.st_ino);
    if (image) strcpy(image->hostPath, newHostPath);
}

void UnflushedDrop(void) {
    for (const DurableImage& image : images)
        if (image.used) PutBack(image);
}

void UnflushedReset(void) {
    for (DurableImage& image : images) image.used = 0;
}
