"""Docstrings as the module stores them, composed from their NumPy-style parts."""


def numpy_doc(summary, paragraph=None, parameters=(), returns=None, indent=12):
    """The stored text: a leading line break, sections apart by one empty line, and the
    closing-quote indentation after the final line break."""
    parts = [summary]
    if paragraph:
        parts.append(paragraph)
    if parameters:
        lines = ["Parameters", "----------"]
        for name, description in parameters:
            lines.append(name)
            if description:
                lines.append("    " + description)
        parts.append("\n".join(lines))
    if returns:
        kind, description = returns if isinstance(returns, tuple) else (returns, None)
        lines = ["Returns", "-------", kind] + (["    " + description] if description else [])
        parts.append("\n".join(lines))
    return "\n" + "\n\n".join(parts) + "\n" + " " * indent
