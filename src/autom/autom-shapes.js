// automation editor: shapes (being written)
