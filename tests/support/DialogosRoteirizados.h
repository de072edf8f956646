#pragma once

#include "Dialogos.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// The dialogs a test answers: each call is recorded and answered from what the test scripted, in
// order, per kind of dialog. A question the test did not script fails the test (and is answered
// "no" or cancelled, the answers that change nothing, so the test goes on to report more). Messages
// with one button answer Ok and take nothing from the script. Safe to ask from any thread.
class DialogosRoteirizados : public IDialogos {
public:
    enum class Tipo { Mensagem, Entrada, AbrirArquivo, EscolherPasta };

    struct Chamada {
        Tipo tipo;
        TipoMensagem tipoMensagem; // for Mensagem
        QString texto;             // the message, or the prompt's label
        QString titulo;            // for prompts and file dialogs
        QString extra;             // the prompt's initial value, or the file filter
        QThread* thread;           // where it was asked
    };

    void responder(Resposta r) {
        comTrava([&] { m_respostas.push_back(r); });
    }
    void responderEntrada(std::optional<QString> valor) {
        comTrava([&] { m_entradas.push_back(std::move(valor)); });
    }
    void responderArquivo(const QString& caminho) {
        comTrava([&] { m_arquivos.push_back(caminho); });
    }
    void responderPasta(const QString& caminho) {
        comTrava([&] { m_pastas.push_back(caminho); });
    }

    QList<Chamada> chamadas() const {
        std::lock_guard lock(m_mutex);
        return m_chamadas;
    }
    // The texts of the messages of one kind, in the order they were shown.
    QStringList mensagens(TipoMensagem tipo) const {
        std::lock_guard lock(m_mutex);
        QStringList textos;
        for (const Chamada& c : m_chamadas)
            if (c.tipo == Tipo::Mensagem && c.tipoMensagem == tipo)
                textos << c.texto;
        return textos;
    }

    Resposta mensagem(QWidget*, TipoMensagem tipo, const QString& texto) override {
        std::lock_guard lock(m_mutex);
        registrar({Tipo::Mensagem, tipo, texto, QString(), QString(), QThread::currentThread()});
        if (tipo != TipoMensagem::Confirmacao)
            return Resposta::Ok;
        return proxima(m_respostas, Resposta::Nao, "confirmação", texto);
    }
    std::optional<QString> entrada(QWidget*, const QString& titulo, const QString& rotulo,
                                   const QString& valor) override {
        std::lock_guard lock(m_mutex);
        registrar({Tipo::Entrada, TipoMensagem::Informacao, rotulo, titulo, valor, QThread::currentThread()});
        return proxima(m_entradas, std::optional<QString>(), "entrada", rotulo);
    }
    QString abrirArquivo(QWidget*, const QString& titulo, const QString& filtro) override {
        std::lock_guard lock(m_mutex);
        registrar({Tipo::AbrirArquivo, TipoMensagem::Informacao, QString(), titulo, filtro,
                   QThread::currentThread()});
        return proxima(m_arquivos, QString(), "arquivo", titulo);
    }
    QString escolherPasta(QWidget*, const QString& titulo) override {
        std::lock_guard lock(m_mutex);
        registrar({Tipo::EscolherPasta, TipoMensagem::Informacao, QString(), titulo, QString(),
                   QThread::currentThread()});
        return proxima(m_pastas, QString(), "pasta", titulo);
    }

private:
    template <typename F>
    void comTrava(F f) {
        std::lock_guard lock(m_mutex);
        f();
    }
    void registrar(Chamada c) { m_chamadas.push_back(std::move(c)); }
    template <typename T>
    static T proxima(std::deque<T>& fila, T seVazia, const char* tipo, const QString& texto) {
        if (fila.empty()) {
            ADD_FAILURE() << "pergunta não roteirizada (" << tipo << "): " << texto.toStdString();
            return seVazia;
        }
        T r = std::exchange(fila.front(), seVazia);
        fila.pop_front();
        return r;
    }

    mutable std::mutex m_mutex;
    QList<Chamada> m_chamadas;
    std::deque<Resposta> m_respostas;
    std::deque<std::optional<QString>> m_entradas;
    std::deque<QString> m_arquivos;
    std::deque<QString> m_pastas;
};
