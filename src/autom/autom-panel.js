// automation editor: panel (being written)
