/*
 * Exercises the empty-list note against real item views and a string list model, without showing
 * any window. One test drives a table and a list through the same sequence of model changes and
 * compares the note's hidden flag after each; the other asks for the note twice on one view and
 * checks that a single label results.
 */
#include "AvisoListaVazia.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QTableView>

#include <functional>

// The note of an empty list: blank before the first load, shown while a load leaves no row, gone
// as soon as rows arrive, for any kind of list.
TEST(AvisoListaVazia, ShowsOnlyWhileALoadedListHasNoRow) {
    QTableView grade;
    QListView lista;
    for (QAbstractItemView* vista :
         {static_cast<QAbstractItemView*>(&grade), static_cast<QAbstractItemView*>(&lista)}) {
        SCOPED_TRACE(vista->metaObject()->className());
        QStringListModel modelo;
        vista->setModel(&modelo);
        vista->resize(400, 300);
        QLabel* aviso = avisarListaVazia(vista);
        ASSERT_EQ(avisoListaVazia(vista), aviso);
        EXPECT_EQ(aviso->text(), QStringLiteral("Nenhum registro encontrado."));
        // Order matters: each step starts from the rows the previous one left, so the removal of
        // two rows relies on "a" and "b" having just been set.
        const struct Passo {
            const char* nome;
            std::function<void()> fazer;
            bool visivel;
        } passos[] = {
            {"antes da busca", [] {}, false},
            {"busca vazia", [&] { modelo.setStringList({}); }, true},
            {"busca com linhas",
             [&] {
                 modelo.setStringList({QStringLiteral("a"), QStringLiteral("b")});
             },
             false},
            {"linhas removidas", [&] { modelo.removeRows(0, 2); }, true},
            {"linha incluída", [&] { modelo.insertRows(0, 1); }, false},
            {"lista limpa sem busca",
             [&] {
                 // Setting an empty list resets the model, which by itself counts as an empty
                 // load, so the call that hides the note has to come after it.
                 modelo.setStringList({});
                 listaAguardaBusca(vista);
             },
             false},
            {"busca vazia depois da limpeza", [&] { modelo.setStringList({}); }, true},
        };
        for (const Passo& p : passos) {
            SCOPED_TRACE(p.nome);
            p.fazer();
            // The views are never shown, so isVisible() would be false throughout; isHidden()
            // reflects only the note's own state.
            EXPECT_EQ(!aviso->isHidden(), p.visivel);
        }
        modelo.setStringList({});
        EXPECT_EQ(aviso->geometry(), vista->viewport()->rect()) << "the note covers the list's visible area";
        // The view outlives this round's model, so it lets go of it first.
        vista->setModel(nullptr);
    }
}

TEST(AvisoListaVazia, TakesTheTextItIsGivenOnce) {
    QListView lista;
    QStringListModel modelo;
    lista.setModel(&modelo);
    avisarListaVazia(&lista);
    QLabel* aviso = avisarListaVazia(&lista, QStringLiteral("Nenhum produto."));
    modelo.setStringList({});
    EXPECT_EQ(lista.viewport()->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(aviso->text(), QStringLiteral("Nenhum produto."));
    EXPECT_FALSE(aviso->isHidden());
}
