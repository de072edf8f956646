#include "Tarefas.h"

#include "EsperarAte.h"
#include "TelaX11.h"

#include <QColor>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using TelaX11::Conexao;
using TelaX11::Resposta;

// A window of one colour, so that the screen says whether it is painted.
class Pintada : public QWidget {
public:
    explicit Pintada(QColor cor)
        : m_cor(cor) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_cor); }

private:
    QColor m_cor;
};

// The colour the X screen shows at `ponto`, read by a client of its own.
QRgb corNaTela(xcb_connection_t* c, QPoint ponto) {
    const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const Resposta<xcb_get_image_reply_t> imagem(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, raiz, static_cast<int16_t>(ponto.x()),
                                          static_cast<int16_t>(ponto.y()), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (!imagem || xcb_get_image_data_length(imagem.get()) < 4)
        return 0;
    const uint8_t* p = xcb_get_image_data(imagem.get()); // blue, green, red, pad
    return qRgb(p[2], p[1], p[0]);
}

// Waits until the X server handled what `c` sent.
void sincronizarCom(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Another program's window passes over `ponto` and goes: the X server then owes the window under it
// an expose, and until that window paints, the screen there shows what covered it.
QRgb cobrirEDescobrir(xcb_connection_t* c, QPoint ponto) {
    const xcb_screen_t* tela = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t janela = xcb_generate_id(c);
    // Its own colour, and out of the window manager's hands, so it shows and goes at once.
    const uint32_t valores[] = {0x0000ff, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, janela, tela->root, static_cast<int16_t>(ponto.x() - 20),
                      static_cast<int16_t>(ponto.y() - 20), 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      tela->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, valores);
    xcb_map_window(c, janela);
    sincronizarCom(c);
    const QRgb coberta = corNaTela(c, ponto);
    xcb_destroy_window(c, janela);
    sincronizarCom(c);
    return coberta;
}

// The user uncovers the program's window (another program's window moved away) while a stop waits
// for a worker: the window is painted again then, not only when the wait ends. Nothing of the event
// queue is delivered in the wait, so the window system's expose stays unread there.
TEST(TarefasX11, UmaJanelaDescobertaDuranteAEsperaDeUmaParadaEPintadaDeNovo) {
    const QColor verde(0x20, 0x90, 0x40);
    Pintada janela(verde);
    // Out of the window manager's hands: what is tested is the X server's expose, not where the
    // manager places a window nor how soon it maps it.
    janela.setWindowFlags(Qt::Window | Qt::BypassWindowManagerHint);
    janela.setGeometry(200, 200, 300, 200);
    janela.show();
    ASSERT_TRUE(esperarAte([&] { return janela.windowHandle() && janela.windowHandle()->isExposed(); }));
    const Conexao c = TelaX11::conectar();
    ASSERT_FALSE(xcb_connection_has_error(c.get()));
    // Where the window manager left it, painted.
    QPoint centro;
    ASSERT_TRUE(esperarAte([&] {
        centro = janela.mapToGlobal(janela.rect().center());
        return corNaTela(c.get(), centro) == verde.rgb();
    }));

    QObject dono;
    auto coberta = std::make_shared<std::atomic<QRgb>>(0);
    auto repintada = std::make_shared<std::atomic<bool>>(false);
    auto comecou = std::make_shared<std::atomic<bool>>(false);
    executarEmSegundoPlano(&dono, [comecou, coberta, repintada, centro, verde](const PedidoDeParada& parada) {
        *comecou = true;
        parada.aguardar(std::chrono::hours(1));
        const Conexao outra = TelaX11::conectar();
        *coberta = cobrirEDescobrir(outra.get(), centro);
        // The limit only keeps a broken wait from hanging the test.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*repintada && std::chrono::steady_clock::now() < limite)
            *repintada = corNaTela(outra.get(), centro) == verde.rgb();
    });
    ASSERT_TRUE(esperarAte([&] { return comecou->load(); }));

    pararTarefasDe(&dono);
    EXPECT_EQ(QColor(coberta->load()), QColor(Qt::blue)) << "the other window covered it";
    EXPECT_TRUE(*repintada) << "the window is painted again while the stop waits";
}

} // namespace
