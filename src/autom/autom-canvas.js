// automation editor: canvas (being written)
