// automation editor: ops (being written)
