// Stacking: stack nodes and headers group the bodies that rest on one another,
// the stacking stage validates supports and regroups stacks, and island marking
// gathers a stack's bodies and rest rows for the solver. Also the operations of
// constraint sets that the island set shares with joints.

#include "Physics/RbWorld.h"

#include <initializer_list>

namespace {

// Wakes the body only when no constraint set holds it, so a body already linked into a set keeps
// whatever rest state that set gives it.
void WakeUnlessInSet(RbRigidBody* body) {
    if (!body->constraintSet) body->WakeUp();
}

} // namespace

// ---------------------------------------------------------------- node lists

void RbStackHeader::AppendNode(RbStackNode* node) {
    // The owner is set before linking because UnlinkNode and JoinStack's isStack test read it to
    // find the node's list; nodeCount is what UpdateStacks and DissolveSmallStacks use to free
    // empty or one-node headers.
    node->owner = this;
    RbListAppend<RbStackNode, &RbStackNode::next, &RbStackNode::prev>(firstNode, lastNode, node);
    ++nodeCount;
}

void RbStackHeader::UnlinkNode(RbStackNode* node) {
    // A node owned by another header is ignored, so unlinking through a stale header cannot break
    // another list's links or its count.
    if (node->owner != this) return;
    RbListUnlink<RbStackNode, &RbStackNode::next, &RbStackNode::prev>(firstNode, lastNode, node);
    node->owner = nullptr;
    --nodeCount;
}

// Splices this header's whole chain onto the target's tail, re-owning each node on the way, and
// leaves this header empty but still in the world's header list, so the caller frees it afterwards
// as JoinStack and Regroup do; for example 2 nodes merged into a target of 3 leaves the target
// with 5 and this with 0.
void RbStackHeader::MergeInto(RbStackHeader* target) {
    // Merging into null, into itself (which would link the chain into itself) or from an empty
    // list does nothing.
    if (!target || target == this || !firstNode) return;
    for (RbStackNode* n = firstNode; n; n = n->next) n->owner = target;
    firstNode->prev = target->lastNode;
    if (target->lastNode)
        target->lastNode->next = firstNode;
    else
        target->firstNode = firstNode;
    target->lastNode = lastNode;
    target->nodeCount += nodeCount;
    firstNode = lastNode = nullptr;
    nodeCount = 0;
}

// ---------------------------------------------------------------- pools

RbStackNode* RbWorld::TakeStackNode() {
    // Returns null when the pool is exhausted; every caller here then returns 0 without touching
    // the body.
    RbStackNode* node = m_stackNodePool.TakeFresh();
    if (!node) Logf(1, "Stacking Buffer full Error. Please contact techincal support\n");
    return node;
}

void RbWorld::GiveStackNode(RbStackNode* node) {
    // A null node or one whose inUse flag is clear is ignored.
    if (!node || !node->inUse) return;
    // Links, owner and body are cleared so no pointer from the node's last use stays in the pooled
    // node.
    node->owner = nullptr;
    node->next = node->prev = nullptr;
    node->body = nullptr;
    m_stackNodePool.Give(node);
}

RbStackHeader* RbWorld::NewStackHeader(RbStackNode* first) {
    RbStackHeader* h = m_stackHeaderPool.TakeFresh();
    // The header pool is larger than the node pool, so this does not fail while
    // nodes can be had; a caller still never writes through a missing header.
    if (!h) return nullptr;
    // The back-pointer lets Regroup and MarkIsland reach the world from the header alone.
    h->simulator = this;
    // Every live header sits on the world's header list, which UpdateStacks and
    // DissolveSmallStacks walk.
    RbListAppend<RbStackHeader, &RbStackHeader::next, &RbStackHeader::prev>(m_stackHead, m_stackTail, h);
    if (first) h->AppendNode(first);
    return h;
}

void RbWorld::FreeStackHeader(RbStackHeader* h) {
    // The loose list is a world member, not a pooled header, so it is never freed; the node chain
    // is dropped without touching the nodes, so callers empty the header first.
    if (!h || !h->inUse || h->isLooseList) return;
    RbListUnlink<RbStackHeader, &RbStackHeader::next, &RbStackHeader::prev>(m_stackHead, m_stackTail, h);
    h->firstNode = h->lastNode = nullptr;
    h->nodeCount = 0;
    m_stackHeaderPool.Give(h);
}

// ---------------------------------------------------------------- joining stacks

int RbRigidBody::AddSupportNode(RbStackHeader* header) {
    // Gives the body a node flagged supportOnly: it holds up a stack, but UpdateStacks does not
    // validate its contacts and island marking does not walk from it; returns 0 on a null header
    // or an empty pool, leaving the body without a node.
    if (!header) return 0;
    RbStackNode* node = RbWorld::Of(owner)->TakeStackNode();
    if (!node) return 0;
    node->body = this;
    node->supportOnly = 1;
    stackNode = node;
    header->AppendNode(node);
    return 1;
}

// Used when the body has no node yet; the node is taken before the rest contact is added, so an
// empty pool leaves the body unchanged. The new node goes to the loose list when the other side is
// not a rigid body or no header can be had, joins the other body's stack when it has one, and
// otherwise shares a new header with the other body, whose node is made (support-only) or moved
// in.
int RbRigidBody::CreateStackNode(const RbRestContact& candidate) {
    RbWorld* sim = RbWorld::Of(owner);
    RbStackNode* node = sim->TakeStackNode();
    if (!node) return 0;
    node->body = this;
    stackNode = node;
    AddRestContact(candidate);
    RbStackHeader* loose = sim->GetLooseList();
    RbRigidBody* other = RbRigidOf(candidate.otherBody);
    if (!other) {
        loose->AppendNode(node);
        return 1;
    }
    RbStackNode* otherNode = other->stackNode;
    if (!otherNode) {
        RbStackHeader* h = sim->NewStackHeader(node);
        if (!h) {
            loose->AppendNode(node);
            return 1;
        }
        other->AddSupportNode(h);
        return 1;
    }
    if (otherNode->owner && !otherNode->owner->isLooseList) {
        otherNode->owner->AppendNode(node);
    } else {
        RbStackHeader* h = sim->NewStackHeader(node);
        if (!h) {
            loose->AppendNode(node);
            return 1;
        }
        // The other body's loose node leaves the loose list and joins the new header beside this
        // one.
        if (otherNode->owner) otherNode->owner->UnlinkNode(otherNode);
        h->AppendNode(otherNode);
    }
    // The support is woken only when it already had a node; the branch that gives it a fresh
    // support-only node returns before this.
    WakeUnlessInSet(other);
    return 1;
}

// For a body that already has a node, resting on something ends its support-only role; the same
// cases as CreateStackNode follow, and when both bodies already sit in different stacks the
// other's stack is merged into this body's and its header freed.
int RbRigidBody::JoinStack(const RbRestContact& candidate) {
    if (!stackNode) return CreateStackNode(candidate);
    RbWorld* sim = RbWorld::Of(owner);
    RbStackNode* node = stackNode;
    node->supportOnly = 0;
    AddRestContact(candidate);
    RbRigidBody* other = RbRigidOf(candidate.otherBody);
    if (!other) return 1;
    RbStackHeader* loose = sim->GetLooseList();
    // A node counts as stacked only when some header other than the loose list owns it.
    auto isStack = [](const RbStackNode* n) { return n->owner && !n->owner->isLooseList; };

    RbStackNode* otherNode = other->stackNode;
    if (!otherNode) {
        if (isStack(node)) {
            other->AddSupportNode(node->owner);
            return 1;
        }
        if (node->owner) node->owner->UnlinkNode(node);
        RbStackHeader* h = sim->NewStackHeader(node);
        if (!h) {
            loose->AppendNode(node);
            return 1;
        }
        other->AddSupportNode(h);
        return 1;
    }
    if (isStack(otherNode)) {
        RbStackHeader* h = otherNode->owner;
        if (!isStack(node)) {
            if (node->owner) node->owner->UnlinkNode(node);
            h->AppendNode(node);
        } else if (node->owner != h) {
            h->MergeInto(node->owner);
            sim->FreeStackHeader(h);
        }
        return 1;
    }
    // The other body's node is loose.
    if (isStack(node)) {
        if (otherNode->owner) otherNode->owner->UnlinkNode(otherNode);
        node->owner->AppendNode(otherNode);
        return 1;
    }
    if (node->owner) node->owner->UnlinkNode(node);
    RbStackHeader* h = sim->NewStackHeader(node);
    if (!h) {
        loose->AppendNode(node);
        return 1;
    }
    if (otherNode->owner) otherNode->owner->UnlinkNode(otherNode);
    h->AppendNode(otherNode);
    return 1;
}

// The node is unlinked before it is given back so its header's count stays right; the world is
// reached through the body's owner, so an ownerless body only drops its pointer.
void RbRigidBody::ReleaseStackNode() {
    RbStackNode* node = stackNode;
    if (!node) return;
    if (node->owner) node->owner->UnlinkNode(node);
    if (owner) RbWorld::Of(owner)->GiveStackNode(node);
    stackNode = nullptr;
}

// ---------------------------------------------------------------- regrouping

void RbStackHeader::Regroup() {
    // Empties this header into the world's scratch list, then rebuilds groups from each listed
    // node's active rest contacts; for A on B on C, A and B share a new header and C joins it,
    // while a node linked to nothing is given back. This header ends empty and the caller frees
    // it.
    RbWorld* sim = RbWorld::Of(simulator);
    RbArray<void*>& scratch = sim->StacksToSolve();
    // The scratch array is shared by the world, so it is cleared on entry and exit and holds nodes
    // only during one call.
    scratch.Clear();
    while (RbStackNode* n = firstNode) {
        UnlinkNode(n);
        // The scratch list grows while the allocator allows; a node that cannot
        // be listed stays in this stack's place as a stack of its own.
        if (!scratch.Push(n)) {
            RbStackHeader* alone = sim->NewStackHeader(n);
            if (!alone) sim->GetLooseList()->AppendNode(n);
        }
    }
    RbStackHeader* loose = sim->GetLooseList();
    // Headers built from these nodes inherit this header's queued flag.
    int wasQueued = queued;
    for (int i = 0; i < scratch.Size(); ++i) {
        RbStackNode* node = static_cast<RbStackNode*>(scratch[i]);
        // Unsupported nodes start no links, but may still be pulled in by another node's contact.
        if (node->unsupported) continue;
        RbRigidBody* body = node->body;
        for (RbRestContact& r : body->rest.contacts) {
            if (r.state == 0) continue;
            RbRigidBody* other = RbRigidOf(r.otherBody);
            // Contacts to non-rigid bodies, to bodies without a node and to this node itself form
            // no group.
            if (!other || !other->stackNode || other->stackNode == node) continue;
            RbStackNode* n2 = other->stackNode;
            // A body that something rests on belongs to that stack, not to the loose list.
            if (n2->owner == loose) loose->UnlinkNode(n2);
            // Both ownerless: a new header holds the pair; if none can be had the contact is
            // skipped.
            if (!node->owner && !n2->owner) {
                RbStackHeader* h = sim->NewStackHeader(node);
                if (!h) continue;
                h->queued = wasQueued;
                h->AppendNode(n2);
            } else if (!node->owner) {
                n2->owner->AppendNode(node);
            } else if (!n2->owner) {
                node->owner->AppendNode(n2);
            } else if (node->owner != n2->owner) {
                RbStackHeader* from = node->owner;
                from->MergeInto(n2->owner);
                sim->FreeStackHeader(from);
            }
        }
    }
    for (int i = 0; i < scratch.Size(); ++i) {
        RbStackNode* node = static_cast<RbStackNode*>(scratch[i]);
        // A node still without an owner found no active contact, so it leaves stacking and its
        // body's pointer is cleared before the node goes back.
        if (node->owner) continue;
        if (node->body) node->body->stackNode = nullptr;
        sim->GiveStackNode(node);
    }
    scratch.Clear();
}

// Four passes: headers whose bodies are all resting and were not pushed are flagged, the rest
// listed; active rigid and particle bodies revalidate their rest contacts; a fifth of the listed
// headers are regrouped; empty headers are freed.
void RbWorld::UpdateStacks() {
    m_setsToSolve.Clear();
    for (RbStackHeader* h = m_stackHead; h; h = h->next) {
        h->allResting = 1;
        for (RbStackNode* n = h->firstNode; n; n = n->next) {
            // One body that is not resting, or was pushed on the previous step, makes the whole
            // stack a regroup candidate.
            if (n->body->restStatus == 0 || n->body->pushedPrevious) {
                h->allResting = 0;
                break;
            }
        }
        // A header that cannot be listed is regrouped on a later pass.
        if (!h->allResting) m_setsToSolve.Push(h);
    }

    // Kinds 0 and 2 are rigid and particle bodies, and list 0 is the active one.
    for (int k : {0, 2}) {
        for (RbBody* b = m_lists[k][0].head; b; b = b->listNext) {
            RbRigidBody* body = static_cast<RbRigidBody*>(b);
            RbStackNode* node = body->stackNode;
            if (!node || node->supportOnly) continue;
            int supports = body->ValidateRestContacts();
            body->pushedPrevious = 0;
            // A loose body left with no valid support gives its node back.
            if (supports == 0 && node->owner == &m_looseList) {
                m_looseList.UnlinkNode(node);
                body->stackNode = nullptr;
                GiveStackNode(node);
            }
            if (supports <= 1 && body->restStatus == 1 && !body->constraintSet) body->WakeUp();
        }
    }

    // The remainder can be negative for a negative counter, so it is moved into 0..4: a counter of
    // -7 gives -2, then 3. With turn 2, entries 2, 7, 12 and so on are regrouped this pass.
    int turn = m_advanceCounter % 5;
    if (turn < 0) turn += 5;
    for (int i = 0; i < m_setsToSolve.Size(); ++i) {
        if (i % 5 != turn) continue;
        RbStackHeader* h = static_cast<RbStackHeader*>(m_setsToSolve[i]);
        // An earlier regroup of this pass may have merged this stack away.
        if (!h->inUse || h->allResting) continue;
        h->Regroup();
        // Regroup left the header empty, so it is freed here.
        FreeStackHeader(h);
    }

    for (RbStackHeader* h = m_stackHead; h;) {
        // The next header is read first because FreeStackHeader unlinks this one.
        RbStackHeader* next = h->next;
        if (h->nodeCount == 0) FreeStackHeader(h);
        h = next;
    }
}

// Headers holding 0 or 1 node are dissolved: a lone ordinary node moves to the loose list, a lone
// support-only node is given back and its body loses its node, and the header is freed.
void RbWorld::DissolveSmallStacks() {
    for (RbStackHeader* h = m_stackHead; h;) {
        RbStackHeader* next = h->next;
        if (h->nodeCount <= 1) {
            if (RbStackNode* node = h->firstNode) {
                h->UnlinkNode(node);
                if (!node->supportOnly) {
                    m_looseList.AppendNode(node);
                } else {
                    if (node->body) node->body->stackNode = nullptr;
                    GiveStackNode(node);
                }
            }
            FreeStackHeader(h);
        }
        h = next;
    }
}

// ---------------------------------------------------------------- islands

void RbStackNode::Visit(int link) {
    // Depth-first walk over active rest contacts. A body is linked into the island only when it
    // has no set yet, so a support-only node, which is never marked visited, is still linked just
    // once. Rest rows of bodies further along the chain are built before this body's.
    visited = 1;
    RbWorld* sim = RbWorld::Of(body->owner);
    RbConstraintSet* island = sim->GetIslandSet();
    for (RbRestContact& r : body->rest.contacts) {
        if (r.state == 0) continue;
        RbRigidBody* other = RbRigidOf(r.otherBody);
        if (!other || !other->stackNode || other->stackNode->visited) continue;
        if (link && !other->constraintSet) island->LinkBody(other);
        if (!other->stackNode->supportOnly) other->stackNode->Visit(link);
    }
    body->BuildRestRows(link);
}

void RbStackHeader::MarkIsland() {
    RbConstraintSet* island = RbWorld::Of(simulator)->GetIslandSet();
    // Visited flags are cleared first so every node of this stack is walked at most once per
    // marking.
    for (RbStackNode* n = firstNode; n; n = n->next) n->visited = 0;
    for (RbStackNode* n = firstNode; n; n = n->next) {
        if (n->visited) continue;
        if (!n->body->constraintSet) island->LinkBody(n->body);
        if (!n->supportOnly) n->Visit(1);
    }
}

// ---------------------------------------------------------------- constraint sets

void RbConstraintSet::LinkBody(RbBody* body) {
    // Appends without checking the body's current set, so callers link only bodies whose
    // constraintSet is null, as Visit and MarkIsland do.
    body->constraintSet = this;
    RbListAppend<RbBody, &RbBody::setNext, &RbBody::setPrev>(firstBody, lastBody, body);
    ++bodyCount;
}

void RbConstraintSet::UnlinkBody(RbBody* body) {
    if (body->constraintSet != this) return;
    RbListUnlink<RbBody, &RbBody::setNext, &RbBody::setPrev>(firstBody, lastBody, body);
    body->constraintSet = nullptr;
    // The count never drops below zero.
    if (bodyCount > 0) --bodyCount;
}

// Non-rigid bodies are skipped, and an empty set counts as at rest.
int RbConstraintSet::AllAtRest() {
    for (RbBody* b = firstBody; b; b = b->setNext) {
        RbRigidBody* body = RbRigidOf(b);
        if (body && !body->AtRestPose()) return 0;
    }
    return 1;
}

void RbConstraintSet::RestBodies(int checkReadiness) {
    for (RbBody* b = firstBody; b; b = b->setNext) {
        RbRigidBody* body = RbRigidOf(b);
        if (!body) continue;
        // With checkReadiness set, a body whose SupportsHeld is false keeps its state.
        if (checkReadiness && !body->SupportsHeld()) continue;
        body->SetResting();
    }
}

void RbConstraintSet::WakeBodies() {
    for (RbBody* b = firstBody; b; b = b->setNext) {
        RbRigidBody* body = RbRigidOf(b);
        // Only resting bodies are changed, so awake bodies keep their gravity force untouched.
        if (body && body->restStatus != 0) {
            body->restStatus = 0;
            body->RefreshGravityForce();
        }
    }
}

void RbConstraintSet::Reset() {
    // The next body is read before the links are cleared; constraintSet is cleared only on bodies
    // that still point at this set, and the joint list is dropped without being walked.
    for (RbBody* b = firstBody; b;) {
        RbBody* next = b->setNext;
        b->setNext = b->setPrev = nullptr;
        if (b->constraintSet == this) b->constraintSet = nullptr;
        b = next;
    }
    joints = nullptr;
    visited = 0;
    firstBody = lastBody = nullptr;
    bodyCount = 0;
}
