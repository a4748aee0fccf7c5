// automation editor: node-editors (being written)
