// (placeholder: filled in by this round's work)
