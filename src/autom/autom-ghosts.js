// automation editor: ghosts (being written)
