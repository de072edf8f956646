#pragma once

#include <QRgb>
#include <QString>
#include <Qt>

class QWidget;

// Toast colours the windows use: errors red, successes green, white text on both.
inline constexpr QRgb corErro = 0xFFF83939;
inline constexpr QRgb corSucesso = 0xFF06BE58;
inline constexpr QRgb corTextoToast = 0xFFF9F9F9;

// The loading overlay and the toast shared by every window. Each window has at most one overlay, so
// windows open side by side load independently: one finishing never frees another still at work. One
// toast is tracked for the whole program. A window that needs several overlays at once uses
// TLoadingPanel. UI thread only.
class TLoading {
public:
    TLoading() = delete;

    // Covers the whole of Frm and blocks its mouse and keyboard input until Hide for its window;
    // replaces an overlay still shown in the same window. An empty msg shows the spinner alone.
    static void Show(QWidget* Frm, const QString& msg);
    // Covers only iRec; the rest of its window stays usable. Counts as its window's overlay.
    static void ShowEm(QWidget* iRec, const QString& msg);
    // Removes at once the overlay of the window janela belongs to (janela itself or any widget in it);
    // other windows keep theirs. Nothing happens when that window shows none or janela is nullptr.
    static void Hide(QWidget* janela);

    // Shows msg in a bar at the top or bottom of Frm for duracao seconds, replacing a toast still shown.
    static void ToastMessage(QWidget* Frm, const QString& msg, Qt::Alignment alinhamento, QRgb cor_fundo,
                             QRgb cor_fonte, int duracao);
};
