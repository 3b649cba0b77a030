// Red-black tree of nodes {key, owned value pointer, colour, left, right,
// parent}. Colour 1 is red, 0 black. The order is given by the caller as a
// comparison against a node: cmp(node) < 0 when the node's key is smaller
// than the key sought, 0 when equal, > 0 when greater. Smaller keys lie to
// the left.
//
// The tree owns its nodes; a node owns its value (deleted with the node).
#pragma once

#include <cstdint>

inline constexpr int kLRBTreeRed = 1;
inline constexpr int kLRBTreeBlack = 0;

template <typename K, typename V>
struct LRBTreeNodeItem {
  K key;
  V* value = nullptr;
  int colour = kLRBTreeRed;
  LRBTreeNodeItem* left = nullptr;
  LRBTreeNodeItem* right = nullptr;
  LRBTreeNodeItem* parent = nullptr;

  LRBTreeNodeItem() = default;
  LRBTreeNodeItem(const LRBTreeNodeItem&) = delete;
  LRBTreeNodeItem& operator=(const LRBTreeNodeItem&) = delete;
  ~LRBTreeNodeItem() { delete value; }
};

template <typename K, typename V>
class LRBTree {
 public:
  using Node = LRBTreeNodeItem<K, V>;

  Node* root = nullptr;

  LRBTree() = default;
  LRBTree(const LRBTree&) = delete;
  LRBTree& operator=(const LRBTree&) = delete;
  ~LRBTree() { DeleteAll(); }

  // Descends from the root: equal returns the node, a greater node key goes
  // left, a smaller one right.
  template <typename Cmp>
  Node* FindWith(Cmp cmp) const {
    Node* n = root;
    while (n) {
      int c = cmp(n);
      if (c == 0) return n;
      n = c > 0 ? n->left : n->right;
    }
    return nullptr;
  }

  // Links a new node where the descent ends (left when the last node's key
  // is greater, otherwise right, so equal keys collect to the right) and
  // rebalances.
  template <typename Cmp>
  void InsertWith(Node* fresh, Cmp cmp) {
    Node* parent = nullptr;
    Node* n = root;
    bool left = false;
    while (n) {
      parent = n;
      left = cmp(n) > 0;
      n = left ? n->left : n->right;
    }
    fresh->parent = parent;
    fresh->left = fresh->right = nullptr;
    fresh->colour = kLRBTreeRed;
    if (!parent) root = fresh;
    else if (left) parent->left = fresh;
    else parent->right = fresh;
    InsertFixup(fresh);
  }

  // Standard red-black insertion repair.
  void InsertFixup(Node* x) {
    while (x != root && x->parent->colour == kLRBTreeRed) {
      Node* p = x->parent;
      Node* g = p->parent;  // exists: a red parent is never the root
      if (p == g->left) {
        Node* uncle = g->right;
        if (uncle && uncle->colour == kLRBTreeRed) {
          p->colour = kLRBTreeBlack;
          uncle->colour = kLRBTreeBlack;
          g->colour = kLRBTreeRed;
          x = g;
        } else {
          if (x == p->right) {
            x = p;
            RotateLeft(x);
          }
          x->parent->colour = kLRBTreeBlack;
          g->colour = kLRBTreeRed;
          RotateRight(g);
        }
      } else {
        Node* uncle = g->left;
        if (uncle && uncle->colour == kLRBTreeRed) {
          p->colour = kLRBTreeBlack;
          uncle->colour = kLRBTreeBlack;
          g->colour = kLRBTreeRed;
          x = g;
        } else {
          if (x == p->left) {
            x = p;
            RotateRight(x);
          }
          x->parent->colour = kLRBTreeBlack;
          g->colour = kLRBTreeRed;
          RotateLeft(g);
        }
      }
    }
    root->colour = kLRBTreeBlack;
    root->parent = nullptr;
  }

  void RotateLeft(Node* x) {
    if (!x || !x->right) return;
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent) root = y;
    else if (x == x->parent->left) x->parent->left = y;
    else x->parent->right = y;
    y->left = x;
    x->parent = y;
  }

  void RotateRight(Node* x) {
    if (!x || !x->left) return;
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent) root = y;
    else if (x == x->parent->right) x->parent->right = y;
    else x->parent->left = y;
    y->right = x;
    x->parent = y;
  }

  // Unlinks node z from the tree (without deleting it) and rebalances.
  void Unlink(Node* z) {
    Node* y = z;  // the node that leaves its place
    int removedColour = y->colour;
    Node* x;        // the child that takes y's place (may be null)
    Node* xParent;  // x's parent after the move
    if (!z->left) {
      x = z->right;
      xParent = z->parent;
      Transplant(z, z->right);
    } else if (!z->right) {
      x = z->left;
      xParent = z->parent;
      Transplant(z, z->left);
    } else {
      y = z->right;
      while (y->left) y = y->left;
      removedColour = y->colour;
      x = y->right;
      if (y->parent == z) {
        xParent = y;
      } else {
        xParent = y->parent;
        Transplant(y, y->right);
        y->right = z->right;
        y->right->parent = y;
      }
      Transplant(z, y);
      y->left = z->left;
      y->left->parent = y;
      y->colour = z->colour;
    }
    z->left = z->right = z->parent = nullptr;
    if (removedColour == kLRBTreeBlack) DeleteFixup(x, xParent);
  }

  // Unlinks and deletes node z (its value with it).
  void Delete(Node* z) {
    if (!z) return;
    Unlink(z);
    delete z;
  }

  // Post-order deletion of a subtree: left, right, then the node itself.
  static void DeleteTree(Node* n) {
    if (!n) return;
    DeleteTree(n->left);
    DeleteTree(n->right);
    delete n;
  }

  void DeleteAll() {
    DeleteTree(root);
    root = nullptr;
  }

  // In-order walk: the leftmost node first, then successors.
  Node* First() const {
    Node* n = root;
    if (!n) return nullptr;
    while (n->left) n = n->left;
    return n;
  }

  static Node* Next(Node* n) {
    if (!n) return nullptr;
    if (n->right) {
      n = n->right;
      while (n->left) n = n->left;
      return n;
    }
    Node* p = n->parent;
    while (p && n == p->right) {
      n = p;
      p = p->parent;
    }
    return p;
  }

  uint64_t GetCount() const {
    uint64_t c = 0;
    for (Node* n = First(); n; n = Next(n)) ++c;
    return c;
  }

 private:
  void Transplant(Node* u, Node* v) {
    if (!u->parent) root = v;
    else if (u == u->parent->left) u->parent->left = v;
    else u->parent->right = v;
    if (v) v->parent = u->parent;
  }

  static bool IsBlack(const Node* n) { return !n || n->colour == kLRBTreeBlack; }

  void DeleteFixup(Node* x, Node* parent) {
    while (x != root && IsBlack(x)) {
      if (x == parent->left) {
        Node* w = parent->right;
        if (w->colour == kLRBTreeRed) {
          w->colour = kLRBTreeBlack;
          parent->colour = kLRBTreeRed;
          RotateLeft(parent);
          w = parent->right;
        }
        if (IsBlack(w->left) && IsBlack(w->right)) {
          w->colour = kLRBTreeRed;
          x = parent;
          parent = x->parent;
        } else {
          if (IsBlack(w->right)) {
            w->left->colour = kLRBTreeBlack;
            w->colour = kLRBTreeRed;
            RotateRight(w);
            w = parent->right;
          }
          w->colour = parent->colour;
          parent->colour = kLRBTreeBlack;
          if (w->right) w->right->colour = kLRBTreeBlack;
          RotateLeft(parent);
          x = root;
          parent = nullptr;
        }
      } else {
        Node* w = parent->left;
        if (w->colour == kLRBTreeRed) {
          w->colour = kLRBTreeBlack;
          parent->colour = kLRBTreeRed;
          RotateRight(parent);
          w = parent->left;
        }
        if (IsBlack(w->left) && IsBlack(w->right)) {
          w->colour = kLRBTreeRed;
          x = parent;
          parent = x->parent;
        } else {
          if (IsBlack(w->left)) {
            w->right->colour = kLRBTreeBlack;
            w->colour = kLRBTreeRed;
            RotateLeft(w);
            w = parent->left;
          }
          w->colour = parent->colour;
          parent->colour = kLRBTreeBlack;
          if (w->left) w->left->colour = kLRBTreeBlack;
          RotateRight(parent);
          x = root;
          parent = nullptr;
        }
      }
    }
    if (x) x->colour = kLRBTreeBlack;
  }
};
