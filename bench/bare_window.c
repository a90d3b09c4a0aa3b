/* The floor the splash programs are measured against: the least an Xlib program
 * does to show a picture. Decodes it with stb_image, puts it in a pixmap with
 * XPutImage, makes that the background of a window centred on the screen and maps
 * the window, so the server paints the picture as it maps it.
 *   bare_window PICTURE [SECONDS]   (shows it for SECONDS, default 60, or until killed) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

enum {
  RGBA = 4,
  BITS_PER_PIXEL = 32,
  IMAGE_PAD = 32,
  DEFAULT_SECONDS = 60,
  CONNECT_TRIES = 50,
  CONNECT_PAUSE_NS = 20000000,
  RED = 0,
  GREEN = 1,
  BLUE = 2
};

/* The shift that puts an 8-bit channel at the top of a visual's channel mask. */
static int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

/* The byte order of the pixels as this machine writes them. */
static int NativeByteOrder(void) {
  const uint16_t one = 1;
  unsigned char first = 0;
  memcpy(&first, &one, 1);
  return first == 1 ? LSBFirst : MSBFirst;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s PICTURE [SECONDS]\n", argv[0]);
    return 2;
  }
  const unsigned seconds = argc == 3 ? (unsigned)strtoul(argv[2], NULL, 10) : DEFAULT_SECONDS;
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* rgba = stbi_load(argv[1], &width, &height, &channels, RGBA);
  if (rgba == NULL) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], stbi_failure_reason());
    return 1;
  }
  /* A busy server may refuse a connection now and then: a few more tries. */
  Display* d = XOpenDisplay(NULL);
  for (int tries = 1; d == NULL && tries < CONNECT_TRIES; ++tries) {
    const struct timespec pause = {0, CONNECT_PAUSE_NS};
    nanosleep(&pause, NULL);
    d = XOpenDisplay(NULL);
  }
  if (d == NULL) {
    fprintf(stderr, "%s: no display\n", argv[0]);
    return 1;
  }
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const unsigned depth = (unsigned)DefaultDepth(d, screen);
  const Window root = RootWindow(d, screen);
  /* The visual's pixels are written in place over the decoded ones: both are 32 bits. */
  XImage* image =
      XCreateImage(d, visual, depth, ZPixmap, 0, (char*)rgba, (unsigned)width, (unsigned)height, IMAGE_PAD, 0);
  if (image == NULL || image->bits_per_pixel != BITS_PER_PIXEL || visual->class != TrueColor) {
    fprintf(stderr, "%s: needs a 32-bit TrueColor visual\n", argv[0]);
    return 1;
  }
  const int redShift = ShiftOf(visual->red_mask);
  const int greenShift = ShiftOf(visual->green_mask);
  const int blueShift = ShiftOf(visual->blue_mask);
  const size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = rgba + i * RGBA;
    const uint32_t pixel =
        (uint32_t)p[RED] << redShift | (uint32_t)p[GREEN] << greenShift | (uint32_t)p[BLUE] << blueShift;
    memcpy(rgba + i * RGBA, &pixel, sizeof pixel);
  }
  image->byte_order = NativeByteOrder();

  const Pixmap picture = XCreatePixmap(d, root, (unsigned)width, (unsigned)height, depth);
  const GC gc = XCreateGC(d, picture, 0, NULL);
  XPutImage(d, picture, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
  /* The server holds the picture now; the decoded copy (freed with the image) is not needed. */
  XDestroyImage(image);
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixmap = picture;
  const int x = (DisplayWidth(d, screen) - width) / 2;
  const int y = (DisplayHeight(d, screen) - height) / 2;
  const Window window = XCreateWindow(d, root, x, y, (unsigned)width, (unsigned)height, 0, (int)depth, InputOutput,
                                      visual, CWBackPixmap, &attributes);
  XMapWindow(d, window);
  XFlush(d);
  sleep(seconds);
  XDestroyWindow(d, window);
  XFreePixmap(d, picture);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  return 0;
}
