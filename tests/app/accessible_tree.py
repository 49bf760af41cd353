#!/usr/bin/python3
"""Prints the accessible tree of one application as a screen reader sees it,
through the desktop's accessibility bus: one line per object, indented by its
depth, "role | name". Usage: accessible_tree.py APPLICATION_NAME"""
import sys

import pyatspi


def role_of(node):
    # The role's name from the toolkit's own constant ("push button"): the
    # names the bus gives changed between releases ("button" in later ones).
    name = str(pyatspi.Role(int(node.getRole())))
    if name.startswith("ROLE_"):
        return name[len("ROLE_"):].lower().replace("_", " ")
    return node.getRoleName()


def walk(node, depth):
    try:
        line = "%s%s | %s" % ("  " * depth, role_of(node), node.name)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # an object gone meanwhile
        return
    print(line)
    for child in children:
        if child is not None:
            walk(child, depth + 1)


for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == sys.argv[1]:
        walk(application, 0)
