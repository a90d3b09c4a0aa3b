/* The floor the Windows program is measured against under Wine: the least a Win32
 * program does to show a picture through the Windows Imaging Component. Decodes the
 * first frame to premultiplied BGRA straight into a DIB section, makes a borderless
 * popup of the picture's size centred on the screen, shows it and paints the bitmap
 * on WM_PAINT until it is killed.
 *   bare_wic.exe PICTURE      (built with the mingw toolchain: i686-w64-mingw32-gcc) */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <wincodec.h>
#include <windows.h>

enum { BYTES_PER_PIXEL = 4, BITS_PER_PIXEL = 32, FAILED_STATUS = 1 };

static HDC g_pictureDc;
static int g_width;
static int g_height;

static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    BitBlt(dc, 0, 0, g_width, g_height, g_pictureDc, 0, 0, SRCCOPY);
    EndPaint(hwnd, &paint);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

/* The picture decoded into a new DIB section selected into g_pictureDc; 0 on failure. */
static int Decode(const char* path) {
  WCHAR wide[MAX_PATH];
  IWICImagingFactory* factory = NULL;
  IWICBitmapDecoder* decoder = NULL;
  IWICBitmapFrameDecode* frame = NULL;
  IWICFormatConverter* converter = NULL;
  UINT width = 0, height = 0;
  BITMAPINFO info;
  void* bits = NULL;
  HBITMAP bitmap;
  HRESULT hr;
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return 0;
  hr = CoCreateInstance(&CLSID_WICImagingFactory1, NULL, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory,
                        (void**)&factory);
  if (SUCCEEDED(hr))
    hr = IWICImagingFactory_CreateDecoderFromFilename(factory, wide, NULL, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                      &decoder);
  if (SUCCEEDED(hr)) hr = IWICBitmapDecoder_GetFrame(decoder, 0, &frame);
  if (SUCCEEDED(hr)) hr = IWICBitmapFrameDecode_GetSize(frame, &width, &height);
  if (SUCCEEDED(hr)) hr = IWICImagingFactory_CreateFormatConverter(factory, &converter);
  if (SUCCEEDED(hr))
    hr = IWICFormatConverter_Initialize(converter, (IWICBitmapSource*)frame, &GUID_WICPixelFormat32bppPBGRA,
                                        WICBitmapDitherTypeNone, NULL, 0.0, WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) {
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)width;
    info.bmiHeader.biHeight = -(LONG)height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = BITS_PER_PIXEL;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr))
    hr = IWICFormatConverter_CopyPixels(converter, NULL, width * BYTES_PER_PIXEL, width * height * BYTES_PER_PIXEL,
                                        (BYTE*)bits);
  if (SUCCEEDED(hr)) {
    g_pictureDc = CreateCompatibleDC(NULL);
    SelectObject(g_pictureDc, bitmap);
    g_width = (int)width;
    g_height = (int)height;
  }
  if (converter) IWICFormatConverter_Release(converter);
  if (frame) IWICBitmapFrameDecode_Release(frame);
  if (decoder) IWICBitmapDecoder_Release(decoder);
  if (factory) IWICImagingFactory_Release(factory);
  return SUCCEEDED(hr);
}

int main(int argc, char** argv) {
  WNDCLASSA windowClass;
  HWND hwnd;
  MSG message;
  if (argc < 2) return FAILED_STATUS;
  CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  if (!Decode(argv[1])) return FAILED_STATUS;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "BareWic";
  RegisterClassA(&windowClass);
  hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, "BareWic", "bare", WS_POPUP, (GetSystemMetrics(SM_CXSCREEN) - g_width) / 2,
                         (GetSystemMetrics(SM_CYSCREEN) - g_height) / 2, g_width, g_height, NULL, NULL,
                         windowClass.hInstance, NULL);
  if (hwnd == NULL) return FAILED_STATUS;
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
