// The settings snapshot: every setting of the editor as one record, applied whole or as a delta.
