// The project manager: New, Open, Save, Save As, Recent, the project bar and its toast.
