"""Docstrings as the module stores them, composed from their NumPy-style parts, and how
pybind11 lays out the docstrings of overloads."""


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


def assert_overloads(doc, name, cls, expected):
    """Each expected text in order, the n-th under the n-th signature (or the only one)."""
    if len(expected) == 1:
        signature, _, body = doc.partition("\n")
        assert signature.startswith(f"{name}(self: vezoreri3.stateops.{cls.__name__}")
        # pybind11 puts an empty line after the signature and a line break after the text.
        assert body == "\n" + expected[0] + "\n"
        return
    positions = []
    for number, text in enumerate(expected, start=1):
        assert f"\n{number}. {name}(self: vezoreri3.stateops.{cls.__name__}" in doc
        positions.append(doc.index("\n" + text + "\n"))
    assert positions == sorted(positions)
    assert f"\n{len(expected) + 1}. " not in doc
