#pragma once

class QTableView;

// Keeps a grid's headers and dates whole: a column narrower than its header's text, or than a date
// it shows, is widened to it; wider columns keep the width they were given. Applied now and again
// whenever the grid's model is reloaded. Call after the grid's model is set.
void mostrarColunasInteiras(QTableView* grade);
