"""The walk of a traced graph: from one result back to the tensors it was computed from."""


def get_prev_onnx(q):
    prev_tensor = []
    for node in q.link_nodes:
        prev_tensor.append(node.tensor)
    return prev_tensor


def toposort_onnx(end_node, parents=get_prev_onnx):
    """Every tensor reachable from ``end_node``, each after all tensors computed from it
    (depth first, the last input first). Iterative: any depth is fine."""
    child_counts = {}
    sort_stack = [end_node]
    while sort_stack:
        node = sort_stack.pop()
        if node in child_counts:
            child_counts[node] += 1
        else:
            child_counts[node] = 1
            sort_stack.extend(parents(node))
    childless_nodes = [end_node]
    while childless_nodes:
        node = childless_nodes.pop()
        yield node
        for parent in parents(node):
            if child_counts[parent] == 1:
                childless_nodes.append(parent)
            else:
                child_counts[parent] -= 1
