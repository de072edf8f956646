#pragma once

#include <QRgb>
#include <QString>
#include <Qt>

class QWidget;

// Toast colours the windows use: errors red, successes green, white text on both.
inline constexpr QRgb corErro = 0xFFF83939;
inline constexpr QRgb corSucesso = 0xFF06BE58;
inline constexpr QRgb corTextoToast = 0xFFF9F9F9;

// The loading overlay and the toast shared by every window. One overlay and one toast are tracked for
// the whole program; a window that needs several overlays at once uses TLoadingPanel. UI thread only.
class TLoading {
public:
    TLoading() = delete;

    // Covers the whole window and blocks its mouse and keyboard input until Hide; replaces an overlay
    // still shown. An empty msg shows the spinner alone.
    static void Show(QWidget* Frm, const QString& msg);
    // Covers only iRec; the rest of its window stays usable.
    static void ShowEm(QWidget* iRec, const QString& msg);
    // Removes the overlay at once; nothing happens when none is shown or its window is gone.
    static void Hide();

    // Shows msg in a bar at the top or bottom of Frm for duracao seconds, replacing a toast still shown.
    static void ToastMessage(QWidget* Frm, const QString& msg, Qt::Alignment alinhamento, QRgb cor_fundo,
                             QRgb cor_fonte, int duracao);
};
